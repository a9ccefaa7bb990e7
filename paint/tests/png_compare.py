#!/usr/bin/env python3
"""Runs a drawing program that writes a PNG and compares the picture with a golden one, pixel for
pixel: png_compare.py GOLDEN.png PROGRAM [ARG ...] (the output path is appended). When they differ,
the picture and a difference image (the differing pixels in magenta over a faded golden) are kept
beside each other in PNG_COMPARE_OUT (default: the system's temporary folder), named after the
golden, and their paths printed."""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def main():
    args = sys.argv[1:]
    tolerance = 0
    if args[:1] == ["--tolerance"]:
        tolerance, args = int(args[1]), args[2:]
    golden, program = args[0], args[1:]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        subprocess.run(program + [out], check=True)
        got = Image.open(out).convert("RGBA")
        want = Image.open(golden).convert("RGBA")
        if got.size != want.size:
            print(f"size {got.size} against {want.size}")
            return 1
        def same(a, b):
            return all(abs(p - q) <= tolerance for p, q in zip(a, b))
        differ = [(x, y) for y in range(got.height) for x in range(got.width)
                  if not same(got.getpixel((x, y)), want.getpixel((x, y)))]
        if differ:
            xs, ys = [x for x, _ in differ], [y for _, y in differ]
            print(f"{len(differ)} pixels differ within {min(xs)},{min(ys)} to {max(xs)},{max(ys)}, first at "
                  f"{differ[0]}: {got.getpixel(differ[0])} against {want.getpixel(differ[0])}")
            keep = os.environ.get("PNG_COMPARE_OUT", tempfile.gettempdir())
            name = os.path.splitext(os.path.basename(golden))[0]
            picture, difference = os.path.join(keep, name + ".got.png"), os.path.join(keep, name + ".diff.png")
            got.save(picture)
            faded = Image.blend(want.convert("RGB"), Image.new("RGB", want.size, "white"), 0.7)
            for point in differ:
                faded.putpixel(point, (255, 0, 255))
            faded.save(difference)
            print(f"the picture: {picture}; the difference: {difference}")
            return 1
    print("same picture")
    return 0


if __name__ == "__main__":
    sys.exit(main())
