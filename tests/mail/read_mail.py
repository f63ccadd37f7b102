#!/usr/bin/env python3
# Prints one received mail as JSON, parsed by Python's email package: the headers (and the
# addresses of From, To and Cc), the first
# text part (decoded, with its charset) and every attachment (name, type, charset, description,
# bytes in base64, and a text attachment's text decoded by its charset).
import base64
import email
import email.policy
import json
import sys


def utf8(text):
    """Header text as UTF-8: a mail sent with SMTPUTF8 carries UTF-8 in its headers (RFC 6532),
    which the binary parser keeps as surrogate escapes."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

out = {
    "from": utf8(str(msg.get("From", ""))),
    "to": utf8(str(msg.get("To", ""))),
    "cc": utf8(str(msg.get("Cc", ""))),
    "bcc": utf8(str(msg.get("Bcc", ""))),
    "subject": utf8(str(msg.get("Subject", ""))),
    "content_type": msg.get_content_type(),
    "body": None,
    "body_type": None,
    "body_charset": None,
    "attachments": [],
}
# [display name, mailbox] of each address of the address headers.
for name in ("from", "to", "cc"):
    header = msg.get(name.capitalize())
    out[name + "_addresses"] = [[utf8(a.display_name), utf8(a.addr_spec)] for a in header.addresses] if header else []
for part in msg.walk():
    if part.is_multipart():
        continue
    if part.get_content_disposition() == "attachment":
        data = part.get_payload(decode=True) or b""
        item = {
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "description": str(part.get("Content-Description", "")),
            "data": base64.b64encode(data).decode(),
        }
        if part.get_content_maintype() == "text":
            item["text"] = part.get_content()
        out["attachments"].append(item)
    elif out["body"] is None and part.get_content_maintype() == "text":
        out["body"] = part.get_content()
        out["body_type"] = part.get_content_type()
        out["body_charset"] = part.get_content_charset()
print(json.dumps(out))
