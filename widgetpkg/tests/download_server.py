#!/usr/bin/env python3
"""A scripted HTTP server for the download tests.

Listens on 127.0.0.1 (a free port), prints "ready PORT PID" once it accepts connections, answers the
fixed table of paths below and stops by itself after 120 seconds or 500 requests.

    download_server.py PACKAGE_FILE
"""
import http.server
import sys
import threading

PACKAGE = open(sys.argv[1], "rb").read()
DESCRIPTOR_TYPE = "application/x-widget-descriptor"
AUTHORIZED = {}  # answered requests by path
PACKAGE_TYPE = "application/widget"


def answer(handler, status, headers, body=b"", chunked=False):
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    if chunked:
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        for i in range(0, len(body), 4096):
            piece = body[i:i + 4096]
            handler.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        handler.wfile.write(b"0\r\n\r\n")
        return
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def redirect(handler, status, location):
    answer(handler, status, [("Location", location), ("Content-Type", "text/html")], b"moved")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        p = self.path
        if p == "/desc/30000.wdf":
            answer(self, 200, [("Content-Type", DESCRIPTOR_TYPE)], b"d" * 30000)
        elif p == "/desc/30001.wdf":
            answer(self, 200, [("Content-Type", DESCRIPTOR_TYPE)], b"d" * 30001)
        elif p == "/desc/chunked.wdf":
            answer(self, 200, [("Content-Type", DESCRIPTOR_TYPE)], b"d" * 30001, chunked=True)
        elif p == "/pkg/charset.wgt":
            answer(self, 200, [("Content-Type", PACKAGE_TYPE + "; charset=utf-8")], PACKAGE)
        elif p == "/pkg/capitals.wgt":
            answer(self, 200, [("Content-Type", "Application/Widget")], PACKAGE)
        elif p == "/pkg/untyped.wgt":
            answer(self, 200, [], PACKAGE)
        elif p == "/pkg/moved.wgt":
            redirect(self, 301, "/pkg/charset.wgt")
        elif p.startswith("/hop/"):
            # /hop/N/LAST: N redirects in a row, then the package.
            n, last = (int(x) for x in p[5:].split("/"))
            if n < last:
                redirect(self, 302, "/hop/%d/%d" % (n + 1, last))
            else:
                answer(self, 200, [("Content-Type", PACKAGE_TYPE)], PACKAGE)
        elif p == "/to/ftp":
            redirect(self, 302, "ftp://127.0.0.1/clock.wgt")
        elif p == "/to/file":
            redirect(self, 302, "file:///etc/passwd")
        elif p == "/to/widget":
            redirect(self, 302, "widget://1/config.xml")
        elif p == "/auth.wgt":
            # Only empty credentials ("" : "") are let in.
            if self.headers.get("Authorization") == "Basic Og==":
                answer(self, 200, [("Content-Type", PACKAGE_TYPE)], PACKAGE)
            else:
                answer(self, 401, [("WWW-Authenticate", 'Basic realm="widgets"'), ("Content-Type", "text/plain")],
                       b"who?")
        elif p.startswith("/auth/"):
            self.challenge(p)
        else:
            answer(self, 404, [("Content-Type", "text/plain")], b"not here")

    def challenge(self, p):
        empty = self.headers.get("Authorization") == "Basic Og=="
        refuse = [("Content-Type", "text/plain")]
        if p == "/auth/twice.wgt":
            # Empty credentials are refused once more under a second realm, then let in (the count
            # goes round, so that every fetch sees the same three answers).
            if empty:
                AUTHORIZED[p] = AUTHORIZED.get(p, 0) + 1
            if empty and AUTHORIZED[p] % 2 == 0:
                answer(self, 200, [("Content-Type", PACKAGE_TYPE)], PACKAGE)
            else:
                realm = "second" if empty else "first"
                answer(self, 401, [("WWW-Authenticate", 'Basic realm="%s"' % realm)] + refuse, b"who?")
        elif p == "/auth/norealm.wgt":
            if empty:
                answer(self, 200, [("Content-Type", PACKAGE_TYPE)], PACKAGE)
            else:
                answer(self, 401, [("WWW-Authenticate", "Basic")] + refuse, b"who?")
        elif p == "/auth/unknown.wgt":
            # Only schemes the client does not speak.
            answer(self, 401, [("WWW-Authenticate", "Negotiate"), ("WWW-Authenticate", "NTLM")] + refuse, b"who?")
        else:
            # /auth/never.wgt: nothing is ever let in.
            answer(self, 401, [("WWW-Authenticate", 'Basic realm="closed"')] + refuse, b"who?")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(120, server.shutdown).start()
    count = [0]

    def bounded():
        count[0] += 1
        if count[0] >= 500:
            threading.Thread(target=server.shutdown).start()

    server.RequestHandlerClass.handle_one_request_orig = server.RequestHandlerClass.handle_one_request

    def handle_one_request(self):
        bounded()
        self.handle_one_request_orig()

    server.RequestHandlerClass.handle_one_request = handle_one_request
    import os
    print("ready %d %d" % (server.server_address[1], os.getpid()), flush=True)
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
