#!/usr/bin/env python3
"""brwload --look-ahead against a Python HTTP server on a loopback port.

The page's script is held back by the server for 1.5 s, and an image and a style sheet follow it.
Without the look-ahead switch the image and the sheet are asked for only after the script was sent
(the tree builder waits for it); with the switch, both are asked for before it is sent. The records
the frame's store ends with are the same either way: the early requests are the ones the page's
elements then use.

Usage: brwload_look_ahead_test.py BRWLOAD
"""
import http.server
import struct
import subprocess
import sys
import threading
import time
import zlib

HOLD = 1.5


def png():
    """A 1 x 1 red PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


FILES = {
    "/": (b"<html><head><script src=slow.js></script></head><body><img src=late.png>"
          b"<link rel=stylesheet href=late.css></body></html>", "text/html"),
    "/slow.js": (b"var held = 1;", "application/javascript"),
    "/late.png": (png(), "image/png"),
    "/late.css": (b"p { color: red }", "text/css"),
}
EVENTS = []
LOCK = threading.Lock()


def note(what):
    with LOCK:
        EVENTS.append(what)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body, mime = FILES.get(self.path, (None, None))
        note("GET " + self.path)
        if body is None:
            self.send_error(404)
            return
        if self.path == "/slow.js":
            time.sleep(HOLD)
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        if self.path == "/slow.js":
            note("SENT /slow.js")

    def log_message(self, *args):
        pass


def main():
    brwload = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    failures = 0
    resources = {}
    for switch in ([], ["--look-ahead"]):
        with LOCK:
            EVENTS.clear()
        run = subprocess.run([brwload, "--resources"] + switch + [base + "/"], capture_output=True, timeout=60)
        out = run.stdout.decode("utf-8", "replace")
        resources[bool(switch)] = [l for l in out.splitlines() if l.startswith("resource ")]
        with LOCK:
            events = list(EVENTS)
        sent = events.index("SENT /slow.js") if "SENT /slow.js" in events else -1
        late = [events.index(g) if g in events else -1 for g in ("GET /late.png", "GET /late.css")]
        early = sent >= 0 and all(0 <= at < sent for at in late)
        after = sent >= 0 and all(at > sent for at in late)
        if run.returncode != 0 or (early if not switch else not early) or (not switch and not after):
            failures += 1
            print("%s: requests %s; output:\n%s" % (switch or "no switch", events, out))
    want = ["resource script %s/slow.js done application/javascript -" % base,
            "resource image %s/late.png done image/png -" % base,
            "resource sheet %s/late.css done text/css -" % base]
    for switch, lines in resources.items():
        if sorted(lines) != sorted(want):
            failures += 1
            print("look-ahead %s: resource lines %s" % (switch, lines))
    server.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
