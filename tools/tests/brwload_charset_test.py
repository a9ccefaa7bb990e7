#!/usr/bin/env python3
"""A page's charset as its script sees it, in a real browser frame beside chromium-headless-shell:
each page writes document.characterSet, its title and a link's resolved address (whose query is
escaped in the document's charset) into a paragraph; `brwload --tree` and chromium's DOM dump must
show the same text. Pages: meta charset, meta http-equiv, a byte-order mark, none.

Deliberate deviation: a page that declares nothing is taken in the device's default detection group,
whose default is Shift_JIS; chromium takes windows-1252. For that page the charset name is left out
of the comparison and checked on its own.

Usage: brwload_charset_test.py BRWLOAD
"""
import html
import os
import re
import subprocess
import sys
import tempfile

PRIVET_1251 = "Привет".encode("windows-1251")
PRIVET_UTF8 = "Привет".encode("utf-8")
SCRIPT = (b'<p id=o>x</p><a id=a href="?q=' + b"%s" + b'">l</a><script>'
          b'document.getElementById("o").firstChild.data = [document.characterSet, document.title,'
          b' document.getElementById("a").href.replace(/^.*\\?/, "?")].join("|");</script>')
TITLE = b"<title>caf&#233; &#x4E2D;</title>"

PAGES = {
    "meta.html": b'<!DOCTYPE html><head><meta charset="utf-8">' + TITLE + b"</head><body>" + SCRIPT % PRIVET_UTF8,
    "equiv.html": b'<!DOCTYPE html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251">'
                  + TITLE + b"</head><body>" + SCRIPT % PRIVET_1251,
    "bom.html": b"\xef\xbb\xbf<!DOCTYPE html><head>" + TITLE + b"</head><body>" + SCRIPT % PRIVET_UTF8,
    "none.html": b"<!DOCTYPE html><head>" + TITLE + b"</head><body>" + SCRIPT % b"x",
}
OWN_NAMES = {"none.html": "Shift_JIS"}


def ours(brwload, url):
    run = subprocess.run([brwload, "--tree", url], capture_output=True, timeout=120)
    text = run.stdout.decode("utf-8", "replace")
    # The paragraph's text line of the tree dump.
    found = re.search(r'\|     <p>\n\|       id="o"\n\|       "(.*)"\n', text)
    return found.group(1) if found and run.returncode == 0 else f"(exit {run.returncode}) {run.stderr[-500:]!r}"


def chromium(url):
    run = subprocess.run(["chromium-headless-shell", "--no-sandbox", "--disable-gpu", "--dump-dom", url],
                         capture_output=True, timeout=120)
    text = run.stdout.decode("utf-8", "replace")
    found = re.search(r'<p id="o">(.*?)</p>', text)
    return html.unescape(found.group(1)) if found else f"(exit {run.returncode})"


def main():
    brwload = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, page in PAGES.items():
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(page)
            url = "file://" + path
            mine, theirs = ours(brwload, url), chromium(url)
            if name in OWN_NAMES:
                own, _, mine = mine.partition("|")
                theirs = theirs.partition("|")[2]
                if own != OWN_NAMES[name]:
                    failures.append(f"{name}: charset {own!r}, expected {OWN_NAMES[name]!r}")
            if mine != theirs:
                failures.append(f"{name}: ours {mine!r}, chromium {theirs!r}")
    for failure in failures:
        print(failure)
    print(f"{len(PAGES)} pages compared, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
