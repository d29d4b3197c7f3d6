# A loopback SMTP server for the mail tests: smtp_server.py <mode> <port> <cert> <key> <folder>.
# mode: "plain" (no TLS offered), "tls" (TLS from the start), "starttls" (STARTTLS offered). The login is
# "mailer" / "secret". Every accepted message is written to <folder>/message<N>.json (envelope, content and
# whether the session was encrypted), every login attempt to <folder>/auth<N>, which holds "tls" or "plain",
# every connection to <folder>/connection<N>.
# Prints the port once it listens, then serves until killed.
import json
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

mode, port, cert, key, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
count = {"message": 0, "auth": 0, "connection": 0}
started = [False]


def encrypted(server):
    return server.transport.get_extra_info("ssl_object") is not None


def authenticate(server, session, envelope, mechanism, data):
    count["auth"] += 1
    with open(os.path.join(folder, "auth%d" % count["auth"]), "w") as f:
        f.write("tls" if encrypted(server) else "plain")
    ok = data.login == b"mailer" and data.password == b"secret"
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        count["message"] += 1
        record = {"from": envelope.mail_from, "to": envelope.rcpt_tos,
                  "content": envelope.original_content.decode("utf-8", "replace"), "tls": encrypted(server)}
        with open(os.path.join(folder, "message%d.json" % count["message"]), "w") as f:
            json.dump(record, f)
        return "250 OK"


class RecordingController(Controller):
    # One SMTP session per connection; the controller's own probe at start is not counted.
    def factory(self):
        if started[0]:
            count["connection"] += 1
            open(os.path.join(folder, "connection%d" % count["connection"]), "w").close()
        return super().factory()


if port == 0:
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
context = ssl.SSLContext(ssl.PROTOCOL_TLS)
context.load_cert_chain(cert, key)
options = dict(hostname="127.0.0.1", port=port, authenticator=authenticate, auth_required=True,
               auth_require_tls=False)
if mode == "tls":
    options["ssl_context"] = context
elif mode == "starttls":
    options["tls_context"] = context
controller = RecordingController(Handler(), **options)
controller.start()
started[0] = True
print(port, flush=True)
threading.Event().wait()
