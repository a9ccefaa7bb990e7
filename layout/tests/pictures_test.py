#!/usr/bin/env python3
"""Pages painted in a real frame beside a real browser: each page of the folder is painted by
`brwload --render` (the frame's loads, style, layout and the painter, with the fixed-metric test
font) at the size its comment opens with ("WxH."), and by chromium-headless-shell at the same
size with the same font (tools/browser_boxes.py --screenshot); every pixel has the same colour,
but where the browser blends two colours (a mitred corner between borders of two colours, which it
smooths and we draw in one of them): a colour that occurs fewer than BLEND times in the browser's
picture is such a blend and is not compared.

Usage: pictures_test.py BRWLOAD FIXTURE_DIR
"""
import collections
import glob
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
BLEND = 8


def compare(name, ours, theirs):
    a, b = Image.open(ours).convert("RGB"), Image.open(theirs).convert("RGB")
    if a.size != b.size:
        return [f"{name}: size {a.size} against {b.size}"]
    counts = collections.Counter(b.getdata())
    for y in range(a.height):
        for x in range(a.width):
            want = b.getpixel((x, y))
            if counts[want] >= BLEND and a.getpixel((x, y)) != want:
                return [f"{name}: {(x, y)} is {a.getpixel((x, y))}, the browser's {want}"]
    return []


def main():
    brwload, fixtures = sys.argv[1], sys.argv[2]
    pages = sorted(glob.glob(os.path.join(os.path.abspath(fixtures), "*.html")))
    failures = []
    with tempfile.TemporaryDirectory(prefix="pictures_") as scratch:
        for page in pages:
            name = os.path.basename(page)
            with open(page, encoding="utf-8") as f:
                size = re.search(r"<!--\s*(\d+)x(\d+)\.", f.read())
            if not size:
                failures.append(f"{name}: no size in its comment")
                continue
            width, height = size.group(1), size.group(2)
            ours, theirs = os.path.join(scratch, name + ".png"), os.path.join(scratch, name + ".browser.png")
            run = subprocess.run([brwload, "--render", ours, "--size", f"{width}x{height}", "file://" + page],
                                 capture_output=True, text=True, timeout=120)
            shot = subprocess.run([sys.executable, os.path.join(TOOLS, "browser_boxes.py"), "--width", width,
                                   "--height", height, "--screenshot", theirs, page],
                                  capture_output=True, text=True, timeout=300)
            if run.returncode != 0 or shot.returncode != 0:
                failures.append(f"{name}: brwload {run.returncode}, browser {shot.returncode}: {shot.stderr}")
                continue
            failures += compare(name, ours, theirs)
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(pages)} pages compared, {len(failures)} failures")
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
