#!/usr/bin/python3
"""The multipart splitter against Python's email package, and the ASCII host form against its idna
codec: mpsplit's parts, headers and body digests equal email.message_from_bytes's for messages made
by the email package (nested multiparts, a quoted boundary with a blank, preamble and epilogue),
fed whole and one byte at a time; url_resolve --idn gives the codec's host.

Usage: text_helpers_test.py MPSPLIT URL_RESOLVE"""
import email
import hashlib
import subprocess
import sys
import tempfile
from email import policy
from email.message import EmailMessage


def make_messages():
    outer = EmailMessage()
    outer["Subject"] = "nested"
    outer.set_content("plain part\nline two\n")
    inner = EmailMessage()
    inner.set_content("alt text")
    inner.add_alternative("<p>html</p>", subtype="html")
    outer.add_attachment(b"\x00\x01binary" * 5, maintype="application", subtype="octet-stream", filename="b.bin")
    outer.attach(inner)
    outer.set_boundary("outer boundary with blank")
    outer.preamble = "The preamble."
    outer.epilogue = "The epilogue."
    single = EmailMessage()
    single["Subject"] = "no parts"
    single.set_content("just a body\n")
    return [m.as_bytes(policy=policy.default.clone(linesep="\r\n")) for m in (outer, single)]


def expected(data):
    lines = []
    for n, part in enumerate(email.message_from_bytes(data, policy=policy.default).walk()):
        lines.append("part %d" % n)
        lines.extend("%s: %s" % (k, v) for k, v in part.items())
        if not part.is_multipart():
            body = part.get_payload(decode=False).encode("utf-8", "surrogateescape")
            lines.append("body %d %s" % (len(body), hashlib.sha1(body).hexdigest()))
    return lines


def main():
    mpsplit, url_resolve = sys.argv[1], sys.argv[2]
    failures = 0
    for data in make_messages():
        with tempfile.NamedTemporaryFile(suffix=".eml") as f:
            f.write(data)
            f.flush()
            for args in ([], ["--chunk", "1"]):
                out = subprocess.run([mpsplit] + args + [f.name], capture_output=True, check=True, text=True,
                                     encoding="latin-1").stdout.splitlines()
                got = [" ".join(l.split(" ")[:2]) if l.startswith("part ") else l for l in out]
                if got != expected(data):
                    print("mpsplit %s differs:\n%s\n%s" % (args, got, expected(data)))
                    failures += 1
    host = "b\u00fccher.example"
    want = "http://%s/b" % host.encode("idna").decode()
    got = subprocess.run([url_resolve, "--idn", "-", "http://%s/b" % host], capture_output=True, check=True,
                         text=True).stdout.strip()
    if got != want:
        print("url_resolve --idn: %s, expected %s" % (got, want))
        failures += 1
    plain = subprocess.run([url_resolve, "-", "http://%s/b" % host], capture_output=True, check=True,
                           text=True).stdout.strip()
    if plain != "http://b%C3%BCcher.example/b":
        print("url_resolve without --idn: %s" % plain)
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
