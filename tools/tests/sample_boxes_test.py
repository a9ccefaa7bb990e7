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
SAMPLES = ["hello", "clock", "prefs", "feed", "table"]
TAGS = r"(body|h1|h2|p|div|span|img|ul|ol|li|table|tr|th|td|form|input|button)"

# (sample, element id): (ours, the browser's, reason); None for an element we do not print.
DESIGNED = {
    ("clock", "time"): (
        None, "56 42 128 32",
        "an inline element keeps no border box of its own (its pieces are in its lines)"),
    ("prefs", "count"): (
        None, "72 16 16 32",
        "an inline element keeps no border box of its own (its pieces are in its lines)"),
    ("feed", "e1"): (
        "8 8 224 60", "8 8 224 48",
        "the empty list's margins do not collapse through it: it stays below the paragraph before it, "
        "and the body holds its bottom margin"),
}

# The table sample's rows that hold a form control are 5 px taller and its second column 3 px
# narrower than chromium's, for three reasons that our layout has by design:
CONTROL_LINE = ("a form control stands on its line's baseline with its bottom edge (its line height is its "
                "height) and the line keeps the font's descent below it; chromium lines up the text inside "
                "the control instead: each control row is 33 high, not 28")
FIELD_SIZE = ("the text field's natural size is the controls toolkit's (73 x 20) against chromium's 78 x 19 "
              "(its own 13.33 px control font with 1 px 2 px padding), so the second column's widest "
              "content is 5 px narrower and the first column takes a larger share of the room")
BUTTON_STYLE = ("the button's built-in style: 2 px paddings all round, as the push button of an input of "
                "type button, a 2 px border and the small font size (12 px); chromium's is 1 px 6 px at 13.33 px")
BELOW = "below the two control rows (" + CONTROL_LINE + ")"
TABLE_DESIGNED = {
    "e1": ("8 8 224 113", "8 8 224 105", "the body holds the table, " + BELOW),
    "e2": ("8 8 224 113", "8 8 224 105", "the form holds the table, " + BELOW),
    "e3": ("8 8 224 113", "8 8 224 105", "the table holds " + BELOW[6:]),
    "e6": ("8 31 223 33", "9 33 223 28", CONTROL_LINE),
    "e7": ("8 32 86 33", "9 33 82 28", CONTROL_LINE + "; " + FIELD_SIZE),
    "e8": ("94 32 138 33", "91 33 141 28", CONTROL_LINE + "; " + FIELD_SIZE),
    "name": ("98 36 73 20", "95 37 78 19", FIELD_SIZE),
    "e9": ("8 64 223 33", "9 61 223 28", CONTROL_LINE),
    "e10": ("8 65 86 33", "9 61 82 28", CONTROL_LINE + "; " + FIELD_SIZE),
    "e11": ("94 65 138 33", "91 61 141 28", CONTROL_LINE + "; " + FIELD_SIZE),
    "go": ("98 69 38 20", "95 65 51 19", BUTTON_STYLE + "; " + CONTROL_LINE + "; " + FIELD_SIZE),
    "e12": ("8 97 223 23", "9 89 223 24", BELOW),
    "e13": ("8 98 86 23", "9 89 82 24", BELOW + "; " + FIELD_SIZE),
    "answer": ("94 98 138 23", "91 89 141 24", BELOW + "; " + FIELD_SIZE),
}
DESIGNED.update({("table", element): entry for element, entry in TABLE_DESIGNED.items()})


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
