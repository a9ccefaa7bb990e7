#!/usr/bin/env python3
"""Two HTTP servers on 127.0.0.1, each its own origin, for the cross-window test.

Origin A serves a.html and c.html, origin B b.html (holding an iframe element) and d.html. {A} and {B} in the pages become the two
ports. Prints "ready PID PORT_A PORT_B" once both listen, then serves until it is sent SIGTERM or
60 seconds have passed.

Usage: two_origin_server.py
"""
import http.server
import os
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def page(name):
    with open(os.path.join(HERE, "pages", "two_origins", name), "rb") as f:
        return f.read()


def make_handler(files, ports):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            name = files.get(self.path.split("?")[0])
            if name is None:
                self.send_error(404)
                return
            body = page(name).replace(b"{A}", str(ports[0]).encode()).replace(b"{B}", str(ports[1]).encode())
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    ports = [0, 0]
    a = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler({"/a.html": "a.html", "/c.html": "c.html"}, ports))
    b = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler({"/b.html": "b.html", "/d.html": "d.html"}, ports))
    ports[0], ports[1] = a.server_address[1], b.server_address[1]
    for server in (a, b):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(0))
    print("ready %d %d %d" % (os.getpid(), ports[0], ports[1]), flush=True)
    time.sleep(60)


if __name__ == "__main__":
    main()
