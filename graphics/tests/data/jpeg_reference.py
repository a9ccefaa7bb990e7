#!/usr/bin/env python3
"""PIL's side of the JPEG tests: jpeg_reference.py DIR NAME... writes DIR/NAME.pil (raw RGB of
DIR/NAME.jpg as PIL decodes it); jpeg_reference.py --cmyk PATH writes a small CMYK JPEG."""
import sys

from PIL import Image


def main():
    if sys.argv[1] == "--cmyk":
        Image.new("CMYK", (16, 8), (10, 200, 30, 40)).save(sys.argv[2], "JPEG")
        return
    folder = sys.argv[1]
    for name in sys.argv[2:]:
        im = Image.open("%s/%s.jpg" % (folder, name))
        with open("%s/%s.pil" % (folder, name), "wb") as f:
            f.write(im.convert("RGB").tobytes())


if __name__ == "__main__":
    main()
