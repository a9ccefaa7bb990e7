#!/usr/bin/env python3
"""Makes the page suite's references from a real browser: for every page of the folder
(tools/tests/data/page_suite by default), chromium-headless-shell lays it out at 240x320 with the
tests' fixed-metric font (tools/browser_boxes.py, the font written by tools/make_test_font.py) and
its element boxes are written to NAME.boxes; a page whose opening comment names "picture" or
"drawing" also gets the browser's picture, NAME.png. The references are committed; the suite's test
(tools/tests/page_suite_test.py) needs no browser. Run it again after changing a page.

Usage: page_suite_refs.py [--browser PATH] [--only NAME.html]... [FOLDER]
Exit status: 0 done, 1 the browser failed on a page.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 240, 320


def kinds(page):
    """The comparisons a page asks for in its opening comment: "boxes", "picture", "drawing"."""
    with open(page, encoding="utf-8") as f:
        match = re.search(r"<!--\s*([a-z ]+)\.", f.read())
    return set(match.group(1).split()) if match else set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", default="chromium-headless-shell")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("folder", nargs="?", default=os.path.join(HERE, "tests", "data", "page_suite"))
    args = parser.parse_args()
    pages = sorted(glob.glob(os.path.join(os.path.abspath(args.folder), "*.html")))
    if args.only:
        pages = [p for p in pages if os.path.basename(p) in args.only]
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        font = os.path.join(scratch, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_test_font.py"), font], check=True)
        probe = [sys.executable, os.path.join(HERE, "browser_boxes.py"), "--width", str(WIDTH), "--height",
                 str(HEIGHT), "--font", font, "--browser", args.browser]
        for page in pages:
            stem = page[:-len(".html")]
            wanted = kinds(page)
            run = subprocess.run(probe + [page], capture_output=True, text=True, timeout=300)
            if run.returncode != 0:
                sys.stderr.write(f"{os.path.basename(page)}: {run.stderr}")
                failed = 1
                continue
            with open(stem + ".boxes", "w", encoding="utf-8") as f:
                f.write(run.stdout)
            drawn = "picture" in wanted or "drawing" in wanted
            if drawn:
                shot = subprocess.run(probe + ["--screenshot", stem + ".png", page], capture_output=True, text=True,
                                      timeout=300)
                if shot.returncode != 0:
                    sys.stderr.write(f"{os.path.basename(page)}: {shot.stderr}")
                    failed = 1
                    continue
            print(f"{os.path.basename(page)}: {len(run.stdout.splitlines())} boxes"
                  + (", picture" if drawn else ""))
    return failed


if __name__ == "__main__":
    sys.exit(main())
