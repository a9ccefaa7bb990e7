#!/usr/bin/env python3
"""Our layout beside a real browser's: for every page of the geometry fixtures, the element boxes of
`layout_dump --elements` equal those of tools/browser_boxes.py (chromium-headless-shell with the
fixed-metric test font) within 2 px, except where our layout differs by design; those are listed
below with their reason, and must still differ as written (so that a change to them is seen).

Usage: browser_boxes_test.py LAYOUT_DUMP FIXTURE_DIR
"""
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 2

# (page, element id): (ours, the browser's, reason)
DESIGNED = {
    ("empty_block.html", "empty"): (
        "0 10 240 0", "0 30 240 0",
        "an empty block whose margins collapse through it stays at the bottom of the block before it"),
    # A block that clears a float, its top margin (60) more than the float's height (20): CSS 2.1
    # 9.5.2 makes the clearance at least what keeps the block where it would be without it; the
    # browser puts it on the float's bottom (a negative clearance of -40).
    ("float_collapse_cases.html", "p4"): (
        "0 304 240 70", "0 304 240 30", "the parent holds the cleared block 60 below its top"),
    ("float_collapse_cases.html", "c4"): (
        "0 364 240 10", "0 324 240 10", "clearance keeps the block at its place without clearance"),
}


def parse(text):
    rows = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 5 and parts[0].startswith("#"):
            rows[parts[0][1:]] = [int(v) for v in parts[1:]]
    return rows


def check_inject():
    """The probe goes into the page's head, and before its content without one, never before its
    doctype (the browser would lay the page out in quirks mode) nor into a header element."""
    sys.path.insert(0, os.path.join(HERE, ".."))
    import browser_boxes
    failures = []
    cases = [
        ("<!DOCTYPE html><body>x", "<!DOCTYPE html><head>"),
        ("<!-- c --> <!doctype html>\n<p>x", "<!-- c --> <!doctype html><head>"),
        ("<p>x", "<head>"),
        ("<!DOCTYPE html><html lang=en><body>", "<!DOCTYPE html><html lang=en><head>"),
        ("<!DOCTYPE html><header>a</header><head></head>", "<!DOCTYPE html><header>a</header><head>P"),
    ]
    for page, start in cases:
        got = browser_boxes.inject(page, "P", "/")
        if not got.replace('<base href="/">', "").startswith(start):
            failures.append(f"the probe in {page!r}: {got!r}")
    return failures


def main():
    layout_dump, fixtures = sys.argv[1], sys.argv[2]
    pages = sorted(glob.glob(os.path.join(fixtures, "*.html")))
    failures = check_inject()
    for page in pages:
        name = os.path.basename(page)
        ours = subprocess.run([layout_dump, "--elements", page], capture_output=True, text=True, timeout=120)
        theirs = subprocess.run([sys.executable, os.path.join(HERE, "..", "browser_boxes.py"), page],
                                capture_output=True, text=True, timeout=300)
        if ours.returncode != 0 or theirs.returncode != 0:
            failures.append(f"{name}: layout_dump {ours.returncode}, browser {theirs.returncode}: {theirs.stderr}")
            continue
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
