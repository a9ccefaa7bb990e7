#!/usr/bin/env python3
"""Writes the image fixtures of the image item suites with PIL.

Usage: make_images.py OUTDIR. The files are committed; run again only to change them.
"""
import sys

from PIL import Image


def frames(w, h, colours):
    return [Image.new("RGB", (w, h), c) for c in colours]


def main(out):
    red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
    # An animation of three frames played twice, 50, 70 and 90 ms: one repeat in the file, so the
    # image's loop count (the number of plays) is 2.
    f = frames(4, 4, [red, green, blue])
    f[0].save(f"{out}/loop2.gif", save_all=True, append_images=f[1:], loop=1, duration=[50, 70, 90],
              disposal=1, optimize=False)
    # Two frames without a delay, looping forever.
    f = frames(4, 4, [red, blue])
    f[0].save(f"{out}/delay0.gif", save_all=True, append_images=f[1:], loop=0, duration=0, disposal=1,
              optimize=False)
    Image.new("RGB", (4, 4), green).save(f"{out}/still.gif")
    # The probing limits: one side of 32768 is refused, 32767 accepted.
    Image.new("L", (1, 32768), 128).save(f"{out}/tall.png", optimize=True)
    Image.new("L", (32767, 1), 128).save(f"{out}/wide.png", optimize=True)
    big = Image.new("RGB", (200, 100))
    px = big.load()
    for y in range(100):
        for x in range(200):
            px[x, y] = (x, y * 2, 128)
    big.save(f"{out}/big.png")
    small = Image.new("RGBA", (8, 8))
    px = small.load()
    for y in range(8):
        for x in range(8):
            px[x, y] = (255 * (x % 2), 255 * (y % 2), 200, 255)
    small.save(f"{out}/tile8.png")
    tall = Image.new("RGB", (10, 100))
    px = tall.load()
    for y in range(100):
        for x in range(10):
            px[x, y] = (y * 2, 0, 255 - y * 2)
    tall.save(f"{out}/rows100.png")
    Image.new("RGB", (16, 16), (10, 200, 30)).save(f"{out}/photo.jpg", quality=90)


if __name__ == "__main__":
    main(sys.argv[1])
