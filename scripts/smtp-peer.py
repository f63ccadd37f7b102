#!/usr/bin/env python3
# A loopback SMTP peer for the mail tests (python3-aiosmtpd; run with PYENV_VERSION=system).
#
#   smtp-peer.py --host A --other B --cert C --key K --inbox DIR --user U --password P
#
# On address A: 25 (STARTTLS offered), 465 (TLS from the first byte), 587 (STARTTLS) and
# 2525 (no TLS, log-in allowed in clear), 2526 (as 2525, and the only one offering SMTPUTF8). On address B, whose name the certificate does not
# carry: 465 (TLS) and 587 without STARTTLS. Every received mail is written as DIR/<n>.eml
# with DIR/<n>.json beside it (port, tls, login, envelope, whether MAIL FROM asked SMTPUTF8). A recipient whose local part
# begins with "reject" is refused with "550 5.1.1 ...". Writes "ready" to stdout once all
# listeners run; stops on SIGTERM.
import argparse
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

counter_lock = threading.Lock()
counter = [0]


class Handler:
    def __init__(self, inbox, port, implicit_tls):
        self.inbox = inbox
        self.port = port
        self.implicit_tls = implicit_tls

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 Recipient address rejected: no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with counter_lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(self.inbox, "%04d" % n)
        login = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode()
        meta = {
            "port": self.port,
            "tls": self.implicit_tls or session.ssl is not None,
            "login": login,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "smtputf8": bool(envelope.smtp_utf8),
        }
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted"


def main():
    ap = argparse.ArgumentParser()
    for name in ("host", "other", "cert", "key", "inbox", "user", "password"):
        ap.add_argument("--" + name, required=True)
    a = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    common = dict(authenticator=authenticator, auth_exclude_mechanism=["CRAM-MD5"], enable_SMTPUTF8=False)
    listeners = [
        (a.host, 25, dict(tls_context=ctx, auth_require_tls=True)),
        (a.host, 465, dict(ssl_context=ctx, auth_require_tls=False)),
        (a.host, 587, dict(tls_context=ctx, auth_require_tls=True)),
        (a.host, 2525, dict(auth_require_tls=False)),
        (a.host, 2526, dict(auth_require_tls=False, enable_SMTPUTF8=True)),
        (a.other, 465, dict(ssl_context=ctx, auth_require_tls=False)),
        (a.other, 587, dict(auth_require_tls=False)),
    ]
    controllers = []
    for host, port, extra in listeners:
        opts = dict(common)
        opts.update(extra)
        ssl_context = opts.pop("ssl_context", None)
        c = Controller(Handler(a.inbox, port, ssl_context is not None), hostname=host, port=port, ssl_context=ssl_context,
                       server_hostname=host, ready_timeout=10, **opts)
        c.start()
        controllers.append(c)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("ready", flush=True)
    stop.wait()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    sys.exit(main())
