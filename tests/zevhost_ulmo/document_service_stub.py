# A stand-in for the document service on loopback: HTTP, and HTTPS when given a certificate and key. Prints
# "<http port> <https port>" once both listen, then serves until killed. Every request is appended to the log
# file as one JSON line (path, header lines, body). Documents live as files in the store folder.
#
# The path picks the answer: /refuse 403, /nonxml text, /badfile a "File" that is not base64, /drop closes the
# connection unanswered, /bare unprefixed elements, /twobodies two bodies, /plainname a SaveDocument answer
# naming the file without its "_encrypted"; any other path answers as the service does, with prefixes.
import base64
import json
import os
import ssl
import sys
import threading
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

store, log_path = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


def local_name(tag):
    return tag.rsplit("}", 1)[-1].rsplit(":", 1)[-1]


def field(root, name):
    for element in root.iter():
        if local_name(element.tag) == name:
            return element.text or ""
    return ""


def envelope(answer, fields, bare, two_bodies=False):
    p = "" if bare else "ns1:"
    s = "" if bare else "SOAP-ENV:"
    inner = "".join("<%s%s>%s</%s%s>" % (p, k, escape(v), p, k) for k, v in fields)
    body = "<%sBody><%s%s>%s</%s%s></%sBody>" % (s, p, answer, inner, p, answer, s)
    if two_bodies:
        body += "<%sBody><%s%s><%sStatus>second</%sStatus></%s%s></%sBody>" % (s, p, answer, p, p, p, answer, s)
    return ('<?xml version="1.0" encoding="UTF-8"?><%sEnvelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:ns1="urn:stub">%s</%sEnvelope>' % (s, body, s)).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": ["%s: %s" % kv for kv in self.headers.items()],
                                  "body": body.decode("utf-8", "replace")}) + "\n")
        route = self.path.rstrip("/").rsplit("/", 1)[-1]
        if route == "drop":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if route == "refuse":
            return self.answer(403, b"Forbidden here")
        if route == "nonxml":
            return self.answer(200, b"this is not xml")
        root = ElementTree.fromstring(body)
        bare = route == "bare"
        action = self.headers.get("SoapAction", "")
        if action == "SaveDocument":
            name = field(root, "FileName")
            with open(os.path.join(store, name), "wb") as out:
                out.write(base64.b64decode(field(root, "File")))
            shown = "stored.pdf" if route == "plainname" else name
            fields = [("Status", "Saved"), ("Message", "Stored in " + field(root, "Path")), ("FileName", shown)]
            return self.answer(200, envelope("SaveDocumentResponse", fields, bare))
        if field(root, "Key") == "TEST":
            fields = [("Status", "OK"), ("Message", "Welcome " + field(root, "UN"))]
            return self.answer(200, envelope("GetDocumentResponse", fields, bare, route == "twobodies"))
        name = field(root, "FileName")
        for stored in (name, name + "_encrypted"):
            path = os.path.join(store, stored)
            if name and os.path.isfile(path):
                with open(path, "rb") as document:
                    text = base64.encodebytes(document.read()).decode()
                if route == "badfile":
                    text = "@@@ not base64"
                fields = [("Status", "Found"), ("Message", "Path " + field(root, "Path")), ("File", text),
                          ("FileName", stored), ("Type", "bin")]
                return self.answer(200, envelope("GetDocumentResponse", fields, bare))
        fields = [("Status", "Missing"), ("Message", "No such document")]
        return self.answer(200, envelope("GetDocumentResponse", fields, bare))


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
serve(plain)
secure_port = 0
if len(sys.argv) > 4:
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    serve(secure)
    secure_port = secure.server_address[1]
print(plain.server_address[1], secure_port, flush=True)
threading.Event().wait()
