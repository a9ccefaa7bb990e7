#!/usr/bin/env python3
"""brwload --resources against a Python HTTP server on a loopback port.

The page links two sheets that import each other: each sheet's import of the sheet above it is
refused as a loop, each URL is fetched into one record, and the sheets are delivered in cascade
order (each before what it imports, in document order) also when the server holds back the first
one so that the second arrives first. Two more sheets are in UTF-16 (with its byte-order mark) and
in Shift_JIS (named by its @charset rule), made with iconv and checked against Python's codecs;
their rules select elements whose ids are the sheets' non-ASCII text, so the boxes' sizes show the
text was decoded as Python decodes it. Two images name one file (one record), and the page has a
script and an iframe.

Usage: brwload_resources_test.py BRWLOAD
"""
import http.server
import struct
import subprocess
import sys
import threading
import time
import zlib

# A selector text whose Shift_JIS form has a backslash (0x5C) as a trail byte: "表" is 0x95 0x5C.
UTF16_ID = "\u65e5\u672c"          # 日本
SJIS_ID = "\u8868\u793a"           # 表示
UTF16_TEXT = "#%s { width: 37px; height: 5px }\n" % UTF16_ID
SJIS_TEXT = '@charset "Shift_JIS";\n#%s { width: 41px; height: 5px }\n' % SJIS_ID


def iconv(text, charset):
    """The text encoded by the iconv command, which must agree with Python's codec."""
    out = subprocess.run(["iconv", "-f", "UTF-8", "-t", charset], input=text.encode("utf-8"),
                         capture_output=True, check=True).stdout
    return out


def png():
    """A 2 x 2 red PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


FILES = {
    "/index.html": (("<html><head><link rel=stylesheet href=a.css><link rel=stylesheet href=b.css>"
                     "<link rel=stylesheet href=u16.css><link rel=stylesheet href=sjis.css>"
                     "<script src=s.js></script></head>"
                     "<body><p>x</p><div id=\"%s\"></div><div id=\"%s\"></div><img src=i.png><img src=i.png>"
                     "<iframe src=f.html></iframe></body></html>" % (UTF16_ID, SJIS_ID)).encode("utf-8"),
                    "text/html; charset=utf-8"),
    "/a.css": (b'@import "b.css";\np{color:red}', "text/css"),
    "/b.css": (b'@import "a.css";\nb{color:blue}', "text/css"),
    "/s.js": (b"var loaded = 1;", "application/javascript"),
    "/i.png": (png(), "image/png"),
    "/f.html": (b"<html><body>inner</body></html>", "text/html"),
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
    failures = 0
    # The reference: iconv and Python's codecs give the same bytes, and Python reads them back.
    u16 = iconv(UTF16_TEXT, "UTF-16")
    sjis = iconv(SJIS_TEXT, "SHIFT_JIS")
    if u16.decode("utf-16") != UTF16_TEXT or sjis != SJIS_TEXT.encode("shift_jis") or \
            sjis.decode("shift_jis") != SJIS_TEXT or b"\x95\x5c" not in sjis:
        print("iconv and Python's codecs disagree")
        return 1
    FILES["/u16.css"] = (u16, "text/css")
    FILES["/sjis.css"] = (sjis, "text/css")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    for delay in (0.0, 0.5):
        DELAY["value"] = delay
        out = subprocess.run([brwload, "--resources", "--elements", base + "/index.html"], capture_output=True,
                             timeout=60).stdout.decode("utf-8", "replace")
        lines = out.splitlines()
        records = sorted(l for l in lines if l.startswith("resource "))
        sheets = [l for l in lines if l.startswith("sheet ")]
        want_records = sorted(["resource sheet %s/%s done text/css -" % (base, n)
                               for n in ("a.css", "b.css", "u16.css", "sjis.css")] +
                              ["resource image %s/i.png done image/png -" % base])
        script = [l for l in records if l.startswith("resource script %s/s.js done " % base)]
        want_sheets = ["sheet %s/%s.css" % (base, n) for n in ("a", "b", "b", "a", "u16", "sjis")]
        boxes = {l.split()[0]: l.split()[3:5] for l in lines if l.startswith("#") and len(l.split()) == 5}
        problems = []
        if [l for l in records if not l.startswith("resource script ")] != want_records or len(script) != 1:
            problems.append("records")
        if sheets != want_sheets or "sheets 6" not in lines:
            problems.append("sheets")
        if boxes.get("#" + UTF16_ID) != ["37", "5"] or boxes.get("#" + SJIS_ID) != ["41", "5"]:
            problems.append("decoded rules")
        # The one timer is the store's blink timer, made when the store opens (nothing blinks here).
        if "timers 1" not in lines:
            problems.append("timers")
        if problems:
            failures += 1
            print("delay %.1f: %s wrong; output:\n%s" % (delay, ", ".join(problems), out))
    server.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
