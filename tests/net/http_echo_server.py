# Loopback HTTP and HTTPS servers for the HTTP client's tests. Prints "<http port> <https port> <stall port>
# <raw port>" once all four listen, then serves until killed. Every request is answered with its method, path,
# header lines and body, except the paths below. The raw port answers each connection with the bytes it
# received, exactly; "/raw-connections" on the HTTP port tells how many connections the raw port has taken.
# Other paths: bodies of a given size announced or streamed, a 2 GB announcement, a 1 GB announcement of which
# only a given size comes, trailer lines after a chunked body, a trickle, headers and then a stall, and a tag
# echoed in a response header.
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path == "/missing":
            self.answer(404, b"no page here")
        elif self.path == "/moved":
            self.answer(301, b"moved away", [("Location", "/elsewhere")])
        elif self.path == "/raw-connections":
            self.answer(200, str(raw_connections[0]).encode())
        elif self.path == "/announce-2gb":
            # A length past any text: the client must give up before the body.
            self.send_response(200)
            self.send_header("Content-Length", str(2 << 30))
            self.end_headers()
            self.wfile.write(b"x" * 65536)
            self.wfile.flush()
            time.sleep(30)
        elif self.path.startswith("/announce-huge/"):
            # A length just inside the text limit, then only the bytes asked for, and the connection closed.
            sent = int(self.path[len("/announce-huge/"):])
            self.send_response(200)
            self.send_header("Content-Length", "1073741000")
            self.end_headers()
            self.close_connection = True
            try:
                while sent > 0:
                    n = min(sent, 65536)
                    self.wfile.write(b"h" * n)
                    sent -= n
            except OSError:
                pass
        elif self.path.startswith("/announce/"):
            size = int(self.path[len("/announce/"):])
            self.answer(200, b"a" * size)
        elif self.path.startswith("/stream/"):
            # No length announced: chunks of 64 KiB up to the size asked.
            size = int(self.path[len("/stream/"):])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                while size > 0:
                    n = min(size, 65536)
                    self.wfile.write(b"%x\r\n%s\r\n" % (n, b"s" * n))
                    size -= n
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
        elif self.path.startswith("/trailers/"):
            # A chunked body of two bytes, then trailer lines of 100 bytes each up to the size asked.
            size = int(self.path[len("/trailers/"):])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                self.wfile.write(b"2\r\nok\r\n0\r\n")
                line = b"X-Trailer: " + b"t" * 87 + b"\r\n"
                while size >= len(line):
                    n = min(size // len(line), 1000)
                    self.wfile.write(line * n)
                    size -= n * len(line)
                self.wfile.write(b"\r\n")
            except OSError:
                pass
        elif self.path == "/trickle":
            # Five bytes a second, never a stall, for longer than any test waits.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(150):
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif self.path == "/headers-then-stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        elif self.path.startswith("/tag/"):
            # The path's tag comes back in a header of its own, a little later, so that requests overlap.
            tag = self.path[len("/tag/"):]
            self.send_response(200)
            self.send_header("X-Tag", tag)
            self.send_header("Content-Length", str(len(tag)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(0.01)
            self.wfile.write(tag.encode())
        elif self.path == "/interim":
            self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n")
            self.answer(200, b"after hints")
        else:
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.answer(200, ("%s %s\n%s\n" % (self.command, self.path, lines)).encode() + body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
serve(plain)
serve(secure)

# Accepts and never answers.
stall = socket.socket()
stall.bind(("127.0.0.1", 0))
stall.listen(8)
held = []


def hold():
    while True:
        held.append(stall.accept()[0])


threading.Thread(target=hold, daemon=True).start()

# Reads one request head and the body its Content-Length announces, then whatever follows at once (a second
# request smuggled into the first), and answers with all of it as the body.
raw = socket.socket()
raw.bind(("127.0.0.1", 0))
raw.listen(8)
raw_connections = [0]


def capture(connection):
    data = b""
    connection.settimeout(2)
    try:
        while True:
            end = data.find(b"\r\n\r\n")
            if end >= 0:
                length = re.search(rb"\r\ncontent-length: *(\d+)", data[:end], re.I)
                if len(data) >= end + 4 + (int(length.group(1)) if length else 0):
                    connection.settimeout(0.1)
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    connection.settimeout(2)
    try:
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(data) + data)
    finally:
        connection.close()


def serve_raw():
    while True:
        connection = raw.accept()[0]
        raw_connections[0] += 1
        threading.Thread(target=capture, args=(connection,), daemon=True).start()


threading.Thread(target=serve_raw, daemon=True).start()
print(plain.server_port, secure.server_port, stall.getsockname()[1], raw.getsockname()[1], flush=True)
threading.Event().wait()
