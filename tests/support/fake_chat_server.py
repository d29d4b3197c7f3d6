#!/usr/bin/env python3
"""A chat-completion service on 127.0.0.1 over TLS, for tests.

Usage: fake_chat_server.py CERT KEY FOLDER

FOLDER is the test's window on the service:
  port              written once the service listens
  request-N.head    "METHOD PATH" then every header line as received, in order (N counts from 1)
  request-N.body    the body's bytes
  queue.json        canned replies taken one per request, first first: {"status": N, "body": "..."},
                    {"close": true} (the connection is closed without an answer) or {"silent": true} (the request
                    is read and never answered), {"status": N, "filler": M} (a body of M bytes "x") or
                    {"endless": true} (a 200 whose chunked body never ends; sent until the client goes)
  table.json        msgid -> translation, or -> {"text": ..., "fuzzy": true, "msgid": changed msgid}, or
                    -> {"raw": PO text put between the quotes of every msgstr line as it stands}
Without a canned reply, a chat request is answered like the real endpoint: the fragment it received, each msgstr
filled from the table, else with its msgid. Any other request gets 200 and "ok".
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

CERT, KEY, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()


def po_unquote(line):
    text = line[line.index('"') + 1:line.rindex('"')]
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v", '"': '"',
                        "\\": "\\"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def po_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def load(name, default):
    path = os.path.join(FOLDER, name)
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def translate(fragment):
    table = load("table.json", {})
    out, msgid = [], ""
    for block in fragment.split("\n\n"):
        if not block.strip():
            continue
        lines = block.split("\n")
        msgid = next((po_unquote(l) for l in lines if l.startswith("msgid ")), "")
        answer = table.get(msgid, msgid)
        if not isinstance(answer, dict):
            answer = {"text": answer}
        texts = answer["text"] if isinstance(answer.get("text"), list) else None
        result = []
        if answer.get("fuzzy"):
            result.append("#, fuzzy")
        form = 0
        for l in lines:
            if l.startswith("msgid ") and "msgid" in answer:
                result.append("msgid " + po_quote(answer["msgid"]))
            elif l.startswith("msgstr") and "raw" in answer:
                result.append(l[:l.index('"')] + '"' + answer["raw"] + '"')
            elif l.startswith("msgstr"):
                text = texts[form] if texts else answer["text"]
                result.append(l[:l.index('"')] + po_quote(text))
                form += 1
            elif l.startswith("# index:") and answer.get("drop_index"):
                continue
            else:
                result.append(l)
        out.append("\n".join(result) + "\n")
    return "\n".join(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock:
            n = 1 + sum(1 for name in os.listdir(FOLDER) if name.endswith(".head"))
            with open(os.path.join(FOLDER, "request-%d.head" % n), "w", encoding="utf-8") as f:
                f.write("%s %s\n" % (self.command, self.path))
                for name, value in self.headers.items():
                    f.write("%s: %s\n" % (name, value))
            with open(os.path.join(FOLDER, "request-%d.body" % n), "wb") as f:
                f.write(body)
            queue = load("queue.json", [])
            canned = queue.pop(0) if queue else None
            with open(os.path.join(FOLDER, "queue.json"), "w", encoding="utf-8") as f:
                json.dump(queue, f)
        if canned and canned.get("close"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if canned and canned.get("silent"):
            time.sleep(600)
            return
        if canned and canned.get("endless"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except (OSError, ssl.SSLError):
                self.close_connection = True
            return
        if canned and "filler" in canned:
            status, reply = canned["status"], b"x" * canned["filler"]
        elif canned:
            status, reply = canned["status"], canned["body"].encode("utf-8")
        elif self.path == "/v1/chat/completions" and body:
            request = json.loads(body.decode("utf-8"))
            content = translate(request["messages"][1]["content"])
            status = 200
            reply = json.dumps({"choices": [{"message": {"role": "assistant", "content": content}}]}).encode()
        else:
            status, reply = 200, b"ok"
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(FOLDER, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
server.serve_forever()
