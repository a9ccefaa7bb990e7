#!/usr/bin/env python3
"""Colour texts as scripts read them (domedit's "color" lines) against python3's colorsys.

    colour_text_test.py DOMEDIT

Every hsl() and hsla() over a grid of hues (negative and past 360 too), saturations and lightnesses
must come out within 3 of colorsys.hls_to_rgb scaled to 0-255 in each channel: the engine works on
the 0-255 scale with truncating integer steps, so 50% lightness is 127 and a full channel 254, where
colorsys gives 255. hsla's alpha is the rgba alpha (0.5 gives 127). A few texts that are no colour
must say so."""
import colorsys
import os
import subprocess
import sys
import tempfile

TOLERANCE = 3


def main():
    tool = sys.argv[1]
    cases = []
    for hue in range(-360, 721, 15):
        for sat in (0, 25, 50, 75, 100):
            for light in (0, 10, 25, 50, 75, 90, 100):
                cases.append((f"hsl({hue},{sat}%,{light}%)", hue, sat, light, 255))
    cases.append(("hsla(240, 100%, 50%, 0.5)", 240, 100, 50, 127))
    cases.append(("hsla(0,0%,100%,2)", 0, 0, 100, 255))
    bad = ["hsl(120,100,50%)", "HSL(120,100%,50%)", "hsl(120,100%)", " red"]
    with tempfile.TemporaryDirectory(prefix="colour_text_") as folder:
        page = os.path.join(folder, "page.html")
        edits = os.path.join(folder, "edits.txt")
        with open(page, "w") as f:
            f.write("<!DOCTYPE html><body></body>\n")
        with open(edits, "w") as f:
            for case in cases:
                f.write("color " + case[0] + "\n")
            for text in bad:
                f.write("color " + text + "\n")
        run = subprocess.run([tool, page, edits], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(f"FAIL: domedit exit {run.returncode}: {run.stderr}")
        return 1
    answers = [line.split() for line in run.stdout.splitlines() if line.startswith("color ")]
    if len(answers) != len(cases) + len(bad):
        print(f"FAIL: {len(answers)} answers for {len(cases) + len(bad)} colour lines")
        return 1
    failures = 0
    for (text, hue, sat, light, alpha), answer in zip(cases, answers):
        if answer[2] == "none":
            failures += 1
            print(f"FAIL {text}: no colour")
            continue
        got = [int(v) for v in answer[2:6]]
        r, g, b = colorsys.hls_to_rgb((hue % 360) / 360.0, light / 100.0, sat / 100.0)
        want = [round(r * 255), round(g * 255), round(b * 255)]
        if any(abs(x - y) > TOLERANCE for x, y in zip(got[:3], want)) or got[3] != alpha:
            failures += 1
            print(f"FAIL {text}: {got} where colorsys gives {want} alpha {alpha}")
    for text, answer in zip(bad, answers[len(cases):]):
        if answer[2] != "none":
            failures += 1
            print(f"FAIL {text!r}: read as a colour {answer[2:]}")
    print(f"{len(cases) + len(bad)} colour texts, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
