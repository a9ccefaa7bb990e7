#!/usr/bin/env python3
"""Decodes PNG files with PIL into 8-bit RGBA: png_reference.py DIR NAME...

For DIR/NAME.png it writes DIR/NAME.rgba. 16-bit samples are taken by their high byte. PIL keeps a
tRNS colour key as the file's raw sample value while its pixels are scaled to 8 bits (low-bit grey)
or cut to the high byte (16-bit), so keyed images are made transparent here from the scaled key.
"""
import sys

from PIL import Image


def keyed(im, depth, key):
    scale = lambda v: (v * 255 // ((1 << depth) - 1)) if depth < 8 else (v >> 8 if depth == 16 else v)
    if isinstance(key, tuple):
        key = tuple(scale(k) for k in key)
    else:
        key = scale(key)
    out = bytearray()
    for v in im.getdata():
        if im.mode == "I":
            g = v >> 8
            rgb, probe = (g, g, g), g
        elif im.mode in ("L", "1"):
            rgb, probe = (v, v, v), v
        else:
            rgb, probe = v[:3], v[:3]
        out += bytes(rgb) + bytes([0 if probe == key else 255])
    return bytes(out)


def main():
    folder = sys.argv[1]
    for name in sys.argv[2:]:
        path = "%s/%s.png" % (folder, name)
        with open(path, "rb") as f:
            header = f.read(33)
        depth, colour = header[24], header[25]
        im = Image.open(path)
        im.load()
        key = im.info.get("transparency")
        if colour in (0, 2) and key is not None:
            data = keyed(im, depth, key)
        elif im.mode == "I":
            data = b"".join(bytes([v >> 8] * 3 + [255]) for v in im.getdata())
        else:
            data = im.convert("RGBA").tobytes()
        with open("%s/%s.rgba" % (folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
