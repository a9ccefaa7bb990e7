#!/usr/bin/env python3
"""Pages in a real frame (the automatic tables of data/tables, the replaced elements of data/replaced):
each page of the folder is laid out by `brwload --elements`
(the frame's style, line and table layout with the fixed-metric test font) at 240 x 320; its boxes
are the positions written by hand in the page's .expected file (CSS 2.1 17.5.2.2 and 17.6.2, the
page's comment says how), and they agree with chromium-headless-shell's (tools/browser_boxes.py)
within 2 px except where our layout differs by design, listed below with the reason and checked to
differ as written.

Usage: table_boxes_test.py BRWLOAD FIXTURE_DIR
"""
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "tests"))
from browser_boxes_test import parse  # noqa: E402

TOLERANCE = 2
CELL_BOX = ("a collapsed cell's box holds the borders it won whole and leaves out the half of a border "
            "it lost, as the cell is painted; chromium's runs from the middle of each border")

# (page, element id): (ours, the browser's, reason)
DESIGNED = {
    ("table_collapse.html", "p"): ("4 5 26 21", "2 3 31 22", CELL_BOX),
    ("table_collapse.html", "q"): ("30 0 38 28", "33 3 32 22", CELL_BOX),
    ("table_collapse.html", "s"): ("4 26 30 24", "2 25 31 27", CELL_BOX),
    ("table_collapse.html", "t"): ("34 28 29 22", "33 25 32 27", CELL_BOX),
}


def main():
    brwload, fixtures = sys.argv[1], sys.argv[2]
    pages = sorted(glob.glob(os.path.join(fixtures, "*.html")))
    failures = []
    for page in pages:
        name = os.path.basename(page)
        ours = subprocess.run([brwload, "--elements", "--size", "240x320", "file://" + os.path.abspath(page)],
                              capture_output=True, text=True, timeout=120)
        theirs = subprocess.run([sys.executable, os.path.join(TOOLS, "browser_boxes.py"), "--width", "240",
                                 "--height", "320", page], capture_output=True, text=True, timeout=300)
        if ours.returncode != 0 or theirs.returncode != 0:
            failures.append(f"{name}: brwload {ours.returncode}, browser {theirs.returncode}: {theirs.stderr}")
            continue
        lines = "".join(line + "\n" for line in ours.stdout.splitlines() if line.startswith("#"))
        with open(os.path.splitext(page)[0] + ".expected", encoding="utf-8") as f:
            expected = f.read()
        if lines != expected:
            failures.append(f"{name}: boxes differ from the hand positions:\n{lines}")
        a, b = parse(ours.stdout), parse(theirs.stdout)
        if sorted(a) != sorted(b):
            failures.append(f"{name}: elements differ: {sorted(a)} against {sorted(b)}")
            continue
        for element in a:
            designed = DESIGNED.get((name, element))
            if designed:
                want_ours, want_theirs, reason = designed
                if a[element] != [int(v) for v in want_ours.split()] or b[element] != [int(v) for v in want_theirs.split()]:
                    failures.append(f"{name} #{element}: expected ours {want_ours} against {want_theirs} ({reason}), "
                                    f"got {a[element]} against {b[element]}")
                continue
            if any(abs(x - y) > TOLERANCE for x, y in zip(a[element], b[element])):
                failures.append(f"{name} #{element}: ours {a[element]}, the browser's {b[element]}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(pages)} pages compared, {len(failures)} failures")
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
