# A peer that never stalls and never finishes: trickle_server.py <first bytes>. Each connection gets the first
# bytes (Python escapes allowed, "220 " for an SMTP greeting), then one "x" every 0.2 s for 30 s. Prints the
# port once it listens, then serves until killed.
import socket
import sys
import threading
import time

first = sys.argv[1].encode().decode("unicode_escape").encode("latin-1")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)


def trickle(connection):
    try:
        connection.sendall(first)
        for _ in range(150):
            time.sleep(0.2)
            connection.sendall(b"x")
    except OSError:
        pass
    finally:
        connection.close()


def serve():
    while True:
        connection = listener.accept()[0]
        threading.Thread(target=trickle, args=(connection,), daemon=True).start()


threading.Thread(target=serve, daemon=True).start()
print(listener.getsockname()[1], flush=True)
threading.Event().wait()
