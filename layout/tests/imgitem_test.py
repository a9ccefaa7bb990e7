#!/usr/bin/env python3
"""Backgrounds painted by tools/imgitem against PIL: the expected box is white with the tile pasted
at the positions CSS 2.1 section 14.2.1 gives for the repeat mode and the position in pixels (the
first tile at the position, then copies in both directions of each repeating axis).

Usage: imgitem_test.py IMGITEM DATA_DIR
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def expected(tile, box, repeat, px, py):
    out = Image.new("RGB", box, (255, 255, 255))
    tw, th = tile.size
    xs = [px]
    ys = [py]
    if repeat in ("repeat", "repeat-x"):
        start = px - ((px // tw) + 1) * tw
        xs = range(start, box[0], tw)
    if repeat in ("repeat", "repeat-y"):
        start = py - ((py // th) + 1) * th
        ys = range(start, box[1], th)
    for y in ys:
        for x in xs:
            out.paste(tile, (x, y))
    return out


def main(tool, data):
    source = os.path.join(data, "images", "tile8.png")
    tile = Image.open(source).convert("RGB")
    cases = [("repeat", 0, 0), ("repeat", 3, 5), ("repeat-x", 3, 2), ("repeat-y", 5, 7), ("no-repeat", 10, 4),
             ("no-repeat", -3, -2), ("repeat", -5, 9)]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for repeat, px, py in cases:
            out = os.path.join(tmp, "out.png")
            box = (37, 23)
            subprocess.run([tool, "--box", f"{box[0]}x{box[1]}", "--repeat", repeat, "--position", str(px), str(py),
                            source, out], check=True, stdout=subprocess.DEVNULL)
            got = Image.open(out).convert("RGB")
            want = expected(tile, box, repeat, px, py)
            if got.size != want.size or list(got.getdata()) != list(want.getdata()):
                diff = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
                print(f"{repeat} {px} {py}: {diff} pixels differ")
                failures += 1
    if failures:
        sys.exit(1)
    print(f"{len(cases)} backgrounds agree with PIL")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
