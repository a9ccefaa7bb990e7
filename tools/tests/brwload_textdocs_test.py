#!/usr/bin/env python3
"""brwload --tree on plain-text and multipart responses.

A data: URL of text/plain becomes html, head, body and pre with its web and mail addresses as
links. A multipart/related container made with Python's email package (a base64 HTML start part
named in angle brackets, a quoted-printable part, an image part without Content-Location), served
by a Python server on a loopback port with its Content-Type, shows its start part's tree, and
--resources lists the cid: image loaded from the container.

Usage: brwload_textdocs_test.py BRWLOAD SOURCE_DIR
"""
import http.server
import subprocess
import sys
import tempfile
import threading


def serve(body, content_type, requests):
    """A server on a loopback port that answers that many GETs with the body and its Content-Type."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.timeout = 10
    thread = threading.Thread(target=lambda: [server.handle_request() for _ in range(requests)], daemon=True)
    thread.start()
    return server


def main():
    brwload, source = sys.argv[1], sys.argv[2]
    failures = []

    text = subprocess.run([brwload, "--tree", "data:text/plain,see%20http://a.test/x%20or%20a@b.test"],
                          capture_output=True, text=True, timeout=60).stdout
    want = ('<html><head></head><body><pre>see <a href="http://a.test/x">http://a.test/x</a> or '
            '<a href="mailto:a@b.test">a@b.test</a></pre></body></html>')
    if want not in text.splitlines():
        failures.append("plain text: %s" % text[-400:])

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/python3", source + "/browser/tests/data/multipart_related.py", folder], check=True)
        body = open(folder + "/body.bin", "rb").read()
        content_type = open(folder + "/type.txt").read()

    server = serve(body, content_type, 4)
    url = "http://127.0.0.1:%d/container" % server.server_port
    out = subprocess.run([brwload, "--tree", "--resources", url], capture_output=True, timeout=60).stdout.decode("utf-8")
    server.server_close()
    lines = out.splitlines()
    want = '<html><head></head><body><p>caf\u00e9</p><img src="cid:i1@x"></body></html>'
    if want not in lines:
        failures.append("multipart tree: %s" % out[-600:])
    if not any(line.startswith("resource image cid:i1@x done image/gif") for line in lines):
        failures.append("multipart resources: %s" % out[-600:])

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
