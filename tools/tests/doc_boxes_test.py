#!/usr/bin/env python3
"""Pages of the HTML document handler laid out in a real browser frame beside a real browser: each
page of tools/tests/data/doc_boxes is loaded by `brwload --elements` (the frame's loads, sheets,
document handler and layout, with the fixed-metric test font) and by tools/browser_boxes.py
(chromium-headless-shell with the same font) at 240x320; every element box agrees within 2 px.

Usage: doc_boxes_test.py BRWLOAD FIXTURE_DIR
"""
import glob
import os
import subprocess
import sys

from browser_boxes_test import parse

HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 2


def main():
    brwload, fixtures = sys.argv[1], sys.argv[2]
    failures = []
    pages = sorted(glob.glob(os.path.join(os.path.abspath(fixtures), "*.html")))
    for page in pages:
        name = os.path.basename(page)
        ours = subprocess.run([brwload, "--elements", "--size", "240x320", "file://" + page],
                              capture_output=True, text=True, timeout=120)
        theirs = subprocess.run([sys.executable, os.path.join(HERE, "..", "browser_boxes.py"), "--width", "240",
                                 "--height", "320", page], capture_output=True, text=True, timeout=300)
        if ours.returncode != 0 or theirs.returncode != 0:
            failures.append(f"{name}: brwload {ours.returncode}, browser {theirs.returncode}: {theirs.stderr}")
            continue
        a, b = parse(ours.stdout), parse(theirs.stdout)
        if sorted(a) != sorted(b) or not a:
            failures.append(f"{name}: elements differ: {sorted(a)} against {sorted(b)}")
            continue
        for element in a:
            if any(abs(x - y) > TOLERANCE for x, y in zip(a[element], b[element])):
                failures.append(f"{name} #{element}: ours {a[element]}, the browser's {b[element]}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(pages)} pages, {len(failures)} failures")
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
