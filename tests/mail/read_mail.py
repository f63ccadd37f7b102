#!/usr/bin/env python3
# Prints one received mail as JSON, parsed by Python's email package: the headers (and the
# addresses of From, To and Cc), the first
# text part (decoded, with its charset) and every attachment (name, type, charset, description,
# bytes in base64, and a text attachment's text decoded by its charset), and the message's own
# lines: each top-level header unfolded with its encoded words decoded, whether the header
# block is ASCII and the longest line in octets.
import base64
import codecs
import email
import email.header
import email.policy
import json
import sys


def iana_names(name):
    """Windows-31J, IANA's name of the Windows code page 932, which Python's codecs know by its
    Windows names only (cp932, ms932): the same table."""
    return codecs.lookup("cp932") if name.replace("-", "_") == "windows_31j" else None


codecs.register(iana_names)


def utf8(text):
    """Header text as UTF-8: a mail sent with SMTPUTF8 carries UTF-8 in its headers (RFC 6532),
    which the binary parser keeps as surrogate escapes."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def decoded(value):
    """A raw header value unfolded, its encoded words decoded; a value that holds UTF-8 itself
    (sent with SMTPUTF8) is given as it stands."""
    text = utf8(value).replace("\r\n", "")
    if not text.isascii():
        return text
    return str(email.header.make_header(email.header.decode_header(text)))


with open(sys.argv[1], "rb") as f:
    raw = f.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
head = raw.split(b"\r\n\r\n", 1)[0]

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
    # [name, value]: the value as RFC 2047 decodes its words, comments and quotes kept as sent.
    "decoded_headers": [[name, decoded(value)] for name, value in msg.raw_items()],
    "headers_ascii": all(b < 0x80 for b in head),
    "longest_line": max(len(line) for line in raw.split(b"\r\n")),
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
