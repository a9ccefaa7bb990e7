#!/usr/bin/env python3
"""The sample widgets laid out in a real browser frame beside a real browser: each sample's start
page (copied with an id given to every element that has none) is loaded by `brwload --elements`
(the frame's loads, sheets, images, document handler and layout, with the fixed-metric test font)
and by tools/browser_boxes.py (chromium-headless-shell with the same font) at the device screen's
240x320; every element box agrees within 2 px, except where our layout differs by design, listed
below with the reason (and checked to differ as written, so that a change to them is seen).

Usage: sample_boxes_test.py BRWLOAD SAMPLES_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from browser_boxes_test import parse

HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 2
SAMPLES = ["hello", "clock", "prefs", "feed"]
TAGS = r"(body|h1|h2|p|div|span|img|ul|ol|li|table|tr|th|td|form|input|button)"

# (sample, element id): (ours, the browser's, reason); None for an element we do not print.
DESIGNED = {
    ("clock", "e1"): (
        "0 24 240 92", "0 24 240 68",
        "a block's height holds the collapsed bottom margin of its last child (the body around the face)"),
    ("clock", "time"): (
        None, "56 42 128 32",
        "an inline element keeps no border box of its own (its pieces are in its lines)"),
    ("prefs", "e1"): (
        "8 16 224 48", "8 16 224 32",
        "a block's height holds the collapsed bottom margin of its last child (the body around the p)"),
    ("prefs", "count"): (
        None, "72 16 16 32",
        "an inline element keeps no border box of its own (its pieces are in its lines)"),
    ("feed", "e1"): (
        "8 8 224 60", "8 8 224 48",
        "the empty list's margins do not collapse through it: it stays below the paragraph before it, "
        "and the body holds its bottom margin"),
}


def with_ids(source, folder):
    """The sample's files copied into the folder, its start page with an id on every element."""
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), folder)
    page = os.path.join(folder, "index.html")
    with open(page, encoding="utf-8") as f:
        text = f.read()
    count = [0]

    def give(match):
        count[0] += 1
        return "<%s id=\"e%d\"" % (match.group(1), count[0])

    text = re.sub(r"<" + TAGS + r"(?=[ >])(?![^>]*\bid=)", give, text)
    with open(page, "w", encoding="utf-8") as f:
        f.write(text)
    return page


def main():
    brwload, samples = sys.argv[1], sys.argv[2]
    failures = []
    for sample in SAMPLES:
        with tempfile.TemporaryDirectory() as folder:
            page = with_ids(os.path.join(samples, sample), folder)
            ours = subprocess.run([brwload, "--elements", "--size", "240x320", "file://" + page],
                                  capture_output=True, text=True, timeout=120)
            theirs = subprocess.run([sys.executable, os.path.join(HERE, "..", "browser_boxes.py"), "--width", "240",
                                     "--height", "320", page], capture_output=True, text=True, timeout=300)
        if ours.returncode != 0 or theirs.returncode != 0:
            failures.append(f"{sample}: brwload {ours.returncode}, browser {theirs.returncode}: {theirs.stderr}")
            continue
        a, b = parse(ours.stdout), parse(theirs.stdout)
        for element in sorted(set(a) | set(b)):
            designed = DESIGNED.get((sample, element))
            got_ours, got_theirs = a.get(element), b.get(element)
            if designed:
                want_ours, want_theirs, reason = designed
                want_ours = None if want_ours is None else [int(v) for v in want_ours.split()]
                if got_ours != want_ours or got_theirs != [int(v) for v in want_theirs.split()]:
                    failures.append(f"{sample} #{element}: expected ours {want_ours} against {want_theirs} "
                                    f"({reason}), got {got_ours} against {got_theirs}")
                continue
            if got_ours is None or got_theirs is None:
                failures.append(f"{sample} #{element}: ours {got_ours}, the browser's {got_theirs}")
            elif any(abs(x - y) > TOLERANCE for x, y in zip(got_ours, got_theirs)):
                failures.append(f"{sample} #{element}: ours {got_ours}, the browser's {got_theirs}")
        if not any(f.startswith(sample + " ") or f.startswith(sample + ":") for f in failures):
            print(f"{sample}: {len(b)} element boxes agree")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
