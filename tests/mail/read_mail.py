#!/usr/bin/env python3
# Prints one received mail as JSON, parsed by Python's email package: the headers, the first
# text part (decoded, with its charset) and every attachment (name, type, charset, description,
# bytes in base64, and a text attachment's text decoded by its charset).
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

out = {
    "from": str(msg.get("From", "")),
    "to": str(msg.get("To", "")),
    "cc": str(msg.get("Cc", "")),
    "bcc": str(msg.get("Bcc", "")),
    "subject": str(msg.get("Subject", "")),
    "content_type": msg.get_content_type(),
    "body": None,
    "body_type": None,
    "body_charset": None,
    "attachments": [],
}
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
