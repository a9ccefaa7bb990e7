#!/usr/bin/env python3
"""Runs a drawing program that writes a PNG and compares the picture with a golden one, pixel for
pixel: png_compare.py GOLDEN.png PROGRAM [ARG ...] (the output path is appended)."""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def main():
    golden, program = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        subprocess.run(program + [out], check=True)
        got = Image.open(out).convert("RGBA")
        want = Image.open(golden).convert("RGBA")
        if got.size != want.size:
            print(f"size {got.size} against {want.size}")
            return 1
        differ = [(x, y) for y in range(got.height) for x in range(got.width)
                  if got.getpixel((x, y)) != want.getpixel((x, y))]
        if differ:
            print(f"{len(differ)} pixels differ, first at {differ[0]}: "
                  f"{got.getpixel(differ[0])} against {want.getpixel(differ[0])}")
            return 1
    print("same picture")
    return 0


if __name__ == "__main__":
    sys.exit(main())
