#!/usr/bin/env python3
"""brwload --resources against a Python HTTP server on a loopback port.

The page links two sheets that import each other: each sheet's import of the sheet above it is
refused as a loop, each URL is fetched into one record, and the sheets are delivered in cascade
order (each before what it imports, in document order) also when the server holds back the first
one so that the second arrives first.

Usage: brwload_resources_test.py BRWLOAD
"""
import http.server
import subprocess
import sys
import threading
import time

FILES = {
    "/index.html": (b"<html><head><link rel=stylesheet href=a.css><link rel=stylesheet href=b.css></head>"
                    b"<body><p>x</p></body></html>", "text/html"),
    "/a.css": (b'@import "b.css";\np{color:red}', "text/css"),
    "/b.css": (b'@import "a.css";\nb{color:blue}', "text/css"),
}
DELAY = {"value": 0.0}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body, mime = FILES.get(self.path, (None, None))
        if body is None:
            self.send_error(404)
            return
        if self.path == "/a.css":
            time.sleep(DELAY["value"])
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    brwload = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    failures = 0
    for delay in (0.0, 0.5):
        DELAY["value"] = delay
        out = subprocess.run([brwload, "--resources", base + "/index.html"], capture_output=True, text=True,
                             timeout=60).stdout
        lines = out.splitlines()
        records = [l for l in lines if l.startswith("resource ")]
        sheets = [l for l in lines if l.startswith("sheet ")]
        want_records = ["resource sheet %s/a.css done text/css -" % base, "resource sheet %s/b.css done text/css -" % base]
        want_sheets = ["sheet %s/%s.css" % (base, n) for n in ("a", "b", "b", "a")]
        if sorted(records) != want_records or sheets != want_sheets or "sheets 4" not in lines:
            failures += 1
            print("delay %.1f: unexpected output:\n%s" % (delay, out))
    server.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
