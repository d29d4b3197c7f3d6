# Reads a message file with Python's email package and prints its structure as JSON: the decoded headers,
# the mailboxes of the address headers (display name and address), and for every part its content type,
# content id, file name, the name parameter of its Content-Type and decoded payload (bytes as hex).
import json
import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    message = BytesParser(policy=policy.default).parse(f)


def describe(part):
    entry = {"type": part.get_content_type()}
    if part.is_multipart():
        entry["parts"] = [describe(p) for p in part.iter_parts()]
        return entry
    if part["Content-ID"]:
        entry["cid"] = part["Content-ID"].strip("<>")
    if part.get_filename():
        entry["filename"] = part.get_filename()
    content_type = part["Content-Type"]
    if content_type is not None and "name" in content_type.params:
        entry["name"] = content_type.params["name"]
    payload = part.get_payload(decode=True)
    if part.get_content_maintype() == "text":
        entry["text"] = payload.decode("utf-8")
    else:
        entry["hex"] = payload.hex()
    return entry


result = {name: str(message[name]) for name in ("From", "To", "Cc", "Bcc", "Subject", "MIME-Version", "X-Mailer")
          if message[name] is not None}
# Each address header as Python's email package reads it: display name and address of every mailbox.
result["addresses"] = {name: [[a.display_name, a.addr_spec] for a in message[name].addresses]
                       for name in ("From", "To", "Cc") if message[name] is not None}
result["defects"] = len(message.defects)
result["body"] = describe(message)
print(json.dumps(result))
