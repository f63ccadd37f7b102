#!/usr/bin/env python3
# A loopback HTTPS peer for the HTTP client tests (run with PYENV_VERSION=system).
#
#   https-peer.py --host A --port P --cert C --key K [--http-port Q]
#
# Paths (any method):
#   /echo...          200, a JSON object: method, path, headers (name -> value), body
#   /status/N         answer N with the body "status N"
#   /redirect/N       302 to /redirect/N-1; /redirect/0 answers 200 "arrived"
#   /goto?URL         302 to URL (percent-decoded), e.g. another host or scheme
#   /big/N            200 with a body of N bytes "x"
#   /slow/MS          waits MS milliseconds, then 200 "slow"
#   /lines            200 "first\r\nsecond"
#   /refuse/login     403 with a reason quoting the user:password of its Basic credentials
#   /refuse/param/P   403 with a reason quoting the item P=value of its query as received
#   /soap/Service.asmx  a SOAP 1.1 service ServiceSoap: GET ...?WSDL gives its description
#                     (its address on the port asked, or the URL of a parameter address=URL);
#                     POST of XCallMain answers "echo:" and the argument, or a fault with the
#                     text of a <fault> element in the argument
# With --http-port the same paths are served in plain HTTP on that port too.
# Writes "ready" to stdout once it listens; stops on SIGTERM.
import argparse
import base64
import json
import re
import threading
from xml.sax.saxutils import escape
import signal
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype="text/plain", location=None):
        data = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        if location:
            self.send_header("Location", location)
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        parts = self.path.split("?")[0].strip("/").split("/")
        if parts[0] == "echo":
            self.reply(200, json.dumps({"method": self.command, "path": self.path,
                                        "headers": {k.lower(): v for k, v in self.headers.items()},
                                        "body": body}), "application/json")
        elif parts[0] == "status" and len(parts) > 1:
            self.reply(int(parts[1]), "status " + parts[1])
        elif parts[0] == "redirect" and len(parts) > 1:
            n = int(parts[1])
            if n > 0:
                self.reply(302, "moved", location="/redirect/%d" % (n - 1))
            else:
                self.reply(200, "arrived")
        elif parts[0] == "goto" and "?" in self.path:
            from urllib.parse import unquote
            self.reply(302, "moved", location=unquote(self.path.split("?", 1)[1]))
        elif parts[0] == "big" and len(parts) > 1:
            self.reply(200, "x" * int(parts[1]))
        elif parts[0] == "slow" and len(parts) > 1:
            time.sleep(int(parts[1]) / 1000.0)
            self.reply(200, "slow")
        elif parts[0] == "lines":
            self.reply(200, "first\r\nsecond")
        elif parts[0] == "refuse" and parts[1:2] == ["login"]:
            auth = self.headers.get("Authorization") or ""
            login = base64.b64decode(auth[6:]).decode("utf-8", "replace") if auth.startswith("Basic ") else ""
            self.refuse("no account " + login)
        elif parts[0] == "refuse" and len(parts) > 2 and parts[1] == "param":
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            items = [i for i in query.split("&") if i.split("=", 1)[0] == parts[2]]
            self.refuse("bad " + (items[0] if items else parts[2]))
        elif parts[0] == "soap":
            self.soap(body)
        else:
            self.reply(404, "not found")

    def refuse(self, reason):
        self.send_response(403, reason)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def soap(self, body):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        address = "%s://%s:%d/soap/Service.asmx" % (scheme, self.server.server_address[0],
                                                     self.server.server_address[1])
        asked = parse_qs(self.path.split("?", 1)[1]).get("address") if "?" in self.path else None
        if self.command == "GET":
            self.reply(200, WSDL.replace("{address}", escape(asked[0] if asked else address, {'"': "&quot;"})),
                       "text/xml; charset=utf-8")
            return
        m = re.search(r"<a>(.*)</a>", body, re.S)
        arg = m.group(1) if m else ""
        arg = arg.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
        fault = re.search(r"<fault>(.*?)</fault>", arg, re.S)
        env = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
               'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>%s</soap:Body></soap:Envelope>')
        if fault:
            self.reply(500, env % ("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>%s</faultstring>"
                                   "</soap:Fault>" % escape(fault.group(1))), "text/xml; charset=utf-8")
        else:
            self.reply(200, env % ('<XCallMainResponse xmlns="http://qrv.test/xcall/"><XCallMainResult>%s'
                                   "</XCallMainResult></XCallMainResponse>" % escape("echo:" + arg)),
                       "text/xml; charset=utf-8")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


WSDL = open(__file__.rsplit("/", 2)[0] + "/tests/fixtures/session/xcall_service.wsdl").read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--http-port", type=int)
    a = ap.parse_args()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(a.cert, a.key)
    server = ThreadingHTTPServer((a.host, a.port), Handler)
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    if a.http_port:
        plain = ThreadingHTTPServer((a.host, a.http_port), Handler)
        plain.daemon_threads = True
        threading.Thread(target=plain.serve_forever, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
