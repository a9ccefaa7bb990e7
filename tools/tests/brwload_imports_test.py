#!/usr/bin/env python3
"""brwload --resources on pages whose sheets import without end: a chain of sheets each importing
the next, sheets importing each other round a ring, sheets that each import the next one twice (twice
as many imports at each level), and one sheet importing thousands. A sheet nested deeper than 32
imports below its link is refused like a loop, and a document takes at most 4,096 imports, so each
page ends, and its sheets are the ones those limits leave, in cascade order.

Usage: brwload_imports_test.py BRWLOAD
"""
import os
import subprocess
import sys
import tempfile

DEPTH_MAX = 32
IMPORT_MAX = 4096


def chain(n):
    return {"s%d.css" % i: ('@import "s%d.css";\n' % (i + 1) if i + 1 < n else "") + ".c%d{color:red}" % i
            for i in range(n)}


def ring(n):
    return {"s%d.css" % i: '@import "s%d.css";\n.c%d{color:red}' % ((i + 1) % n, i) for i in range(n)}


def doubling(n):
    return {"s%d.css" % i: ('@import "s%d.css";\n' % (i + 1)) * (2 if i + 1 < n else 0) + ".c%d{color:red}" % i
            for i in range(n)}


def fan(n):
    sheets = {"f%d.css" % i: ".c%d{color:red}" % i for i in range(n)}
    sheets["s0.css"] = "".join('@import "f%d.css";\n' % i for i in range(n)) + "p{color:green}"
    return sheets


# (what, sheets, the sheets delivered, the first and last of them)
CASES = [
    ("a chain of 100", chain(100), DEPTH_MAX + 1, "s0.css", "s%d.css" % DEPTH_MAX),
    ("a chain of 200", chain(200), DEPTH_MAX + 1, "s0.css", "s%d.css" % DEPTH_MAX),
    ("a ring of 10", ring(10), 10, "s0.css", "s9.css"),
    ("20 levels importing the next twice", doubling(20), IMPORT_MAX + 1, "s0.css", None),
    ("one sheet importing 5,000", fan(5000), IMPORT_MAX + 1, "s0.css", "f%d.css" % (IMPORT_MAX - 1)),
]


def main():
    brwload = sys.argv[1]
    failures = []
    for what, sheets, count, first, last in CASES:
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "index.html"), "w") as f:
                f.write('<html><head><link rel=stylesheet href="s0.css"></head><body><p>x</p></body></html>')
            for name, text in sheets.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
            done = subprocess.run([brwload, "--resources", "file://%s/index.html" % folder], capture_output=True,
                                  text=True, timeout=240)
            lines = done.stdout.splitlines()
            delivered = [l.rsplit("/", 1)[-1] for l in lines if l.startswith("sheet ")]
            if done.returncode != 0 or "runtime error" in done.stderr or "ERROR" in done.stderr:
                failures.append("%s: exit %d %s" % (what, done.returncode, done.stderr[-400:]))
            elif "sheets %d" % count not in lines or len(delivered) != count or delivered[0] != first or \
                    (last is not None and delivered[-1] != last):
                failures.append("%s: %d sheets, %s ... %s; expected %d, %s ... %s" %
                                (what, len(delivered), delivered[:1], delivered[-1:], count, first, last))
    for failure in failures:
        print("FAIL", failure)
    print("%d of %d pages" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
