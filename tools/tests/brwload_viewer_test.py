#!/usr/bin/env python3
"""brwload --viewer --tree on a two-part multipart/mixed message made with Python's email package.

The message (an HTML part in base64 with a Content-Location, a plain-text part in quoted-printable),
served by a Python server on a loopback port with its Content-Type, is shown as one viewer document:
one body holding each part's content in order, the text of each part as the email package decodes
it. Without --viewer the same response shows its first part alone.

Usage: brwload_viewer_test.py BRWLOAD
"""
import email.charset
import html
import subprocess
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

from brwload_textdocs_test import serve


def message():
    msg = MIMEMultipart("mixed")
    first = MIMEText('<p id="a">caf\u00e9</p><a id="u" href="next.html">go</a>', "html", "utf-8")
    first["Content-Location"] = "http://127.0.0.1/parts/a.html"
    msg.attach(first)
    latin = email.charset.Charset("iso-8859-1")
    latin.body_encoding = email.charset.QP
    msg.attach(MIMEText("d\u00e9j\u00e0 vu <twice> & more", "plain", latin))
    # The charsets unquoted: a quoted charset parameter names no charset to this system's parser.
    for part in msg.get_payload():
        part.replace_header("Content-Type", "%s; charset=%s" % (part.get_content_type(), part.get_content_charset()))
    return msg


def main():
    brwload = sys.argv[1]
    msg = message()
    # The message's body as it travels, its own header block being the response's headers.
    _, body = msg.as_bytes().replace(b"\n", b"\r\n").split(b"\r\n\r\n", 1)
    parts = [part.get_payload(decode=True).decode(part.get_content_charset()) for part in msg.get_payload()]

    server = serve(body, msg["Content-Type"], 2)
    url = "http://127.0.0.1:%d/message" % server.server_port
    failures = []
    viewer = subprocess.run([brwload, "--viewer", "--tree", url], capture_output=True, timeout=60).stdout.decode("utf-8")
    plain = subprocess.run([brwload, "--tree", url], capture_output=True, timeout=60).stdout.decode("utf-8")
    server.server_close()
    want = ('<html><head></head><body marginheight="0" marginwidth="0">' + parts[0] +
            "<pre>" + html.escape(parts[1], quote=False) + "</pre></body></html>")
    if want not in viewer.splitlines():
        failures.append("viewer tree: want %s\n%s" % (want, viewer[-800:]))
    if viewer.count("<ViewerUser>") != 2:
        failures.append("viewer containers: %s" % viewer[-800:])
    want = "<html><head></head><body>" + parts[0] + "</body></html>"
    if want not in plain.splitlines():
        failures.append("first part: want %s\n%s" % (want, plain[-800:]))

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
