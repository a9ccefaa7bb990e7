#!/usr/bin/env python3
"""tools/layout_dump on pages whose sizes are 2^31 - 1: a canvas and images of that size, an image of
that width in a table cell, a table whose width, spacing, border and padding are that large, and pages
taller than 2^31 in all (300 boxes of 2^24 pixels stacked). A
size from the page is held to 2^24 pixels where it enters layout (replaced sizes) or the style
(attribute pixels), and the sums built on it stay inside 32 bits: on the sanitizer build the run
reports no overflow ("runtime error"), and the elements lie where the bounded sizes put them.

Usage: huge_sizes_test.py LAYOUT_DUMP
"""
import subprocess
import sys

BIG = "2147483647"
CASES = [
    ("a canvas", "<p><canvas id=v width=%s height=%s></canvas>x" % (BIG, BIG), ["#v 8 14 16777216 16777216"]),
    ("an image's height", "<p><img id=i width=10 height=%s>x" % BIG, ["#i 8 14 10 16777216"]),
    ("an image's width", "<p><img id=i width=%s height=10>x" % BIG, ["#i 8 14 16777216 10"]),
    ("an image in a table cell",
     "<table><tr><td id=c><img id=i width=%s height=5></td><td>x</td></tr></table>" % BIG,
     ["#c 10 10 16777218 16", "#i 11 15 16777216 5"]),
    ("a table's width, spacing, border and padding",
     "<table id=t width=%s cellspacing=%s border=%s cellpadding=%s><tr><td id=c width=%s>a<td>b</table>"
     % (BIG, BIG, BIG, BIG, BIG),
     ["#t 8 8 150994962 100663312", "#c 33554440 33554440 33554441 33554448"]),
    # Pages taller than 2^31 in total: 300 boxes of 2^24 pixels stacked. Block positions and the
    # heights that hold them saturate; lines stop at 2^30.
    ("300 images stacked in blocks",
     "<div id=a>%s</div><p id=z>x" % ("<div><img width=10 height=16777216></div>" * 300),
     ["#a 8 8 224 2147483647", "#z 8 2147483647 224 14"]),
    ("300 blocks of that height",
     "<div id=a>%s</div><p id=z>x" % ('<div style="height:16777216px"></div>' * 300),
     ["#a 8 8 224 2147483647", "#z 8 2147483647 224 14"]),
    ("300 paragraphs with margins of that size",
     "<div id=a>%s</div><p id=z>x" % ('<p style="margin:16777216px 0">y</p>' * 300),
     ["#a 8 16777216 224 2147483647", "#z 8 2147483647 224 14"]),
    ("300 images on lines of one block",
     "<div id=a>%s</div><p id=z>x" % ("<img width=10 height=16777216><br>" * 300),
     ["#a 8 8 224 1073741824", "#z 8 1073741846 224 14"]),
]


def main():
    tool = sys.argv[1]
    failures = []
    for what, page, expected in CASES:
        done = subprocess.run([tool, "--elements", "--font", "fixed", "/dev/stdin"], input=page,
                              capture_output=True, text=True, timeout=120)
        lines = done.stdout.splitlines()
        if done.returncode != 0 or "runtime error" in done.stderr or "ERROR" in done.stderr:
            failures.append("%s: exit %d %s" % (what, done.returncode, done.stderr[-400:]))
        elif lines != expected:
            failures.append("%s: %s, expected %s" % (what, lines, expected))
    for failure in failures:
        print("FAIL", failure)
    print("%d of %d pages" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
