#!/usr/bin/env python3
"""Runs tools/form_submit over the form pages of paint/tests/data/forms and compares each request
with its expected output (paint/tests/data/forms/*.out; a multipart boundary is compared as
BOUNDARY). Every urlencoded body and query is read back with urllib.parse.parse_qsl and every
multipart body with the email parser, against the pairs listed here.

  form_submit_check.py FORM_SUBMIT [--write]   (--write stores the outputs as the expected ones)
"""
import email
import email.policy
import os
import subprocess
import sys
import urllib.parse

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "forms")
FIXTURE = "upload.txt"  # read from the pages' folder, where the driver runs

# name, page, arguments, the pairs the body or query holds (bytes, in the submission's charset);
# for multipart (name, file name or None, payload).
CASES = [
    ("get", "form_get.html", ["--activate", "go", "--set", "q=a b&c"],
     [(b"q", b"a b&c"), (b"fresh", b"on"), (b"lang", b"en&de"), (b"go", b"Find")]),
    ("post", "form_post.html", ["--activate", "go", "--set", "q=x=y"],
     [(b"q", b"x=y"), (b"fresh", b"on"), (b"lang", b"en&de"), (b"go", b"Find")]),
    ("script_submit", "form_post.html", ["--activate", "f"],
     [(b"q", b"old"), (b"fresh", b"on"), (b"lang", b"en&de")]),
    ("plain", "form_plain.html", ["--activate", "send", "--set", "who=Ann", "--set", "note=l1\nl2"], None),
    ("multipart", "form_multipart.html", ["--activate", "up", "--set", "doc=" + FIXTURE],
     [("title", None, b"A & B"), ("doc", FIXTURE, b"uploaded bytes\n"), ("up", None, b"Upload")]),
    ("buttons_save", "form_buttons.html", ["--activate", "save"], [(b"item", b"7"), (b"op", b"save")]),
    ("buttons_drop", "form_buttons.html", ["--activate", "drop"], [(b"item", b"7"), (b"op", b"drop")]),
    ("buttons_script", "form_buttons.html", ["--activate", "f"], [(b"item", b"7")]),
    ("image_named", "form_image.html", ["--activate", "go", "--at", "3,7"],
     [(b"h", b"1"), (b"go.x", b"3"), (b"go.y", b"7")]),
    ("image_unnamed", "form_image.html", ["--activate", "anon", "--at", "5,2"],
     [(b"h", b"1"), (b"x", b"5"), (b"y", b"2")]),
    ("image_outside", "form_image.html", ["--activate", "go", "--at", "30,7"], [(b"h", b"1")]),
    ("select", "form_select.html", ["--activate", "go", "--set", "s=0,1,3"],
     [(b"s", b"a"), (b"s", b"Beta"), (b"s", b"Delta")]),
    ("fields", "form_fields.html", ["--activate", "go"], [(b"on", b"1"), (b"ro", b"3")]),
    ("utf16", "form_utf16.html", ["--activate", "go"], [(b"word", "été".encode())]),
]


def run(program, page, arguments):
    result = subprocess.run([program, page] + arguments, capture_output=True, timeout=60, cwd=DATA)
    if result.returncode != 0:
        raise RuntimeError(f"{page} {arguments}: exit {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def split(output):
    method, url, content_type, body = output.split(b"\n", 3)
    return method, url, content_type, body


def normalised(output):
    _, _, content_type, _ = split(output)
    marker = b"boundary="
    if marker in content_type:
        boundary = content_type.split(marker, 1)[1]
        output = output.replace(boundary, b"BOUNDARY")
    return output


def pairs_of(method, url, content_type, body):
    if method == b"GET":
        query = urllib.parse.urlsplit(url.decode("latin-1")).query
        return urllib.parse.parse_qsl(query, keep_blank_values=True, encoding="latin-1")
    if content_type.startswith(b"multipart/form-data"):
        message = email.message_from_bytes(b"Content-Type: " + content_type + b"\r\n\r\n" + body,
                                           policy=email.policy.HTTP)
        return [(part.get_param("name", header="content-disposition"), part.get_filename(),
                 part.get_payload(decode=True)) for part in message.iter_parts()]
    if content_type == b"application/x-www-form-urlencoded":
        return urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
    return None


def as_bytes(pairs):
    return [(k.encode("latin-1"), v.encode("latin-1")) if isinstance(k, str) and isinstance(v, str) else (k, v)
            for k, v in pairs]


def main():
    program = os.path.abspath(sys.argv[1])
    write = "--write" in sys.argv[2:]
    failures = 0
    for name, page, arguments, expected_pairs in CASES:
        output = run(program, page, arguments)
        expected_path = os.path.join(DATA, name + ".out")
        if write:
            with open(expected_path, "wb") as f:
                f.write(normalised(output))
        with open(expected_path, "rb") as f:
            expected = f.read()
        if normalised(output) != expected:
            print(f"{name}: the request differs from {expected_path}:\n{output!r}")
            failures += 1
            continue
        if expected_pairs is None:
            continue
        method, url, content_type, body = split(output)
        got = pairs_of(method, url, content_type, body)
        if content_type.startswith(b"multipart/form-data"):
            ok = got == expected_pairs
        else:
            ok = as_bytes(got) == expected_pairs
        if not ok:
            print(f"{name}: read back as {got!r}, expected {expected_pairs!r}")
            failures += 1
    print(f"{len(CASES) - failures} of {len(CASES)} requests as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
