#!/usr/bin/env python3
"""Element geometry as scripts read it, in a real frame beside a real browser: each page of
dom/tests/geometry runs in `pagerun --event` (the page laid out in a real browser frame at 240x320,
its load event's script reading the geometry properties) and in chromium-headless-shell at the
same size (--dump-dom); the page writes what it read into its element #out, words separated by
blanks and cases by " | ". Every number agrees within 1 px and every other word exactly, except
where our layout differs by design (listed below with the reason, and checked to differ as written).

Usage: geometry_compare_test.py PAGERUN FIXTURE_DIR
"""
import glob
import html
import os
import re
import subprocess
import sys

BROWSER = "chromium-headless-shell"
TOLERANCE = 1

# (page, case, word index): (ours, the browser's, reason)
DESIGNED = {
    ("element_geometry.html", "rel", 8): (
        "8", "34", "a box's scroll extent counts the content of its own layer: the positioned box inside it "
        "lies in a layer of its own"),
}


def cases(text):
    """The page's cases by their first word."""
    out = {}
    for case in html.unescape(text).split(" | "):
        words = case.split()
        if words:
            out[words[0]] = words
    return out


def read_out(markup):
    match = re.search(r'<pre id="out">(.*?)</pre>', markup, re.DOTALL)
    return cases(match.group(1)) if match else None


def differs(a, b):
    try:
        return abs(int(a) - int(b)) > TOLERANCE
    except ValueError:
        return a != b


def main():
    pagerun, fixtures = sys.argv[1], sys.argv[2]
    pages = sorted(glob.glob(os.path.join(os.path.abspath(fixtures), "*.html")))
    failures = []
    for page in pages:
        name = os.path.basename(page)
        ours = subprocess.run([pagerun, "--event", "click document", page], capture_output=True, text=True,
                              timeout=120)
        theirs = subprocess.run([BROWSER, "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=240,320",
                                 "--virtual-time-budget=5000", "--dump-dom", "file://" + page],
                                capture_output=True, text=True, timeout=120)
        a, b = read_out(ours.stdout), read_out(theirs.stdout)
        if ours.returncode != 0 or not a or not b:
            failures.append(f"{name}: pagerun {ours.returncode} {ours.stderr[-300:]}, browser {theirs.returncode}")
            continue
        if sorted(a) != sorted(b):
            failures.append(f"{name}: cases differ: {sorted(a)} against {sorted(b)}")
            continue
        for case, words in a.items():
            other = b[case]
            if len(words) != len(other):
                failures.append(f"{name} {case}: ours {words}, the browser's {other}")
                continue
            for i, (x, y) in enumerate(zip(words, other)):
                designed = DESIGNED.get((name, case, i))
                if designed:
                    if (x, y) != designed[:2]:
                        failures.append(f"{name} {case} word {i}: expected ours {designed[0]} against "
                                        f"{designed[1]} ({designed[2]}), got {x} against {y}")
                elif differs(x, y):
                    failures.append(f"{name} {case} word {i}: ours {words}, the browser's {other}")
                    break
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(pages)} pages compared, {len(failures)} failures")
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
