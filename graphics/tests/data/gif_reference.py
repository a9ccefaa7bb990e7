#!/usr/bin/env python3
"""Writes GIFs with PIL and, beside each, PIL's own decoding of every frame as RGBA.

Usage: gif_reference.py OUTDIR. For NAME.gif it writes NAME.rgba (the frames one after another,
width x height x 4 bytes each) and NAME.txt ("width height frames").
"""
import random
import struct
import sys

from PIL import Image


def palette_image(w, h, colours, rng, blocky=False):
    im = Image.new("P", (w, h))
    pal = []
    for _ in range(colours):
        pal += [rng.randrange(256), rng.randrange(256), rng.randrange(256)]
    im.putpalette(pal + [0] * (768 - len(pal)))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x // 3 + y // 3) % colours) if blocky else rng.randrange(colours)
    return im


def rgb_frame(w, h, seed):
    rng = random.Random(seed)
    im = Image.new("RGB", (w, h), (rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    px = im.load()
    for _ in range(6):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        c = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        for y in range(y0, min(h, y0 + rng.randrange(1, h))):
            for x in range(x0, min(w, x0 + rng.randrange(1, w))):
                px[x, y] = c
    return im


def move_frames(path, screen, places):
    """Rewrites the logical screen size and the position of the frames numbered in places."""
    with open(path, "rb") as f:
        b = bytearray(f.read())
    b[6:10] = struct.pack("<HH", *screen)
    at = 13 + (3 * (2 << (b[10] & 7)) if b[10] & 0x80 else 0)
    frame = 0
    while b[at] != 0x3B:
        if b[at] == 0x21:
            at += 2
        else:
            if frame in places:
                b[at + 1:at + 5] = struct.pack("<HH", *places[frame])
            packed = b[at + 9]
            at += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0) + 1
            frame += 1
        while b[at] != 0:
            at += b[at] + 1
        at += 1
    with open(path, "wb") as f:
        f.write(bytes(b))


def main():
    out = sys.argv[1]
    rng = random.Random(1234)
    made = {}
    for colours in (2, 3, 16, 100, 256):
        for interlace in (0, 1):
            made["still_%d_%d" % (colours, interlace)] = ([palette_image(37, 23, colours, rng)], dict(interlace=interlace))
    trans = palette_image(20, 17, 8, rng, blocky=True)
    made["transparent"] = ([trans], dict(transparency=3))
    frames = [rgb_frame(31, 19, s).quantize(colors=2 + 40 * s) for s in range(5)]
    made["animated_local"] = (frames, dict(save_all=True, append_images=frames[1:], duration=[0, 70, 30, 40, 50],
                                           loop=0, disposal=1))
    blocks = [palette_image(24, 24, 16, random.Random(s), blocky=(s % 2 == 0)) for s in range(4)]
    made["animated_interlaced"] = (blocks, dict(save_all=True, append_images=blocks[1:], duration=100, loop=5,
                                                interlace=1, disposal=1))
    # Frames that reach past the logical screen: PIL writes three 150 x 150 frames, then the screen
    # is cut to 100 x 100 and the second frame moved to 50,50.
    reach = [palette_image(150, 150, 16, random.Random(40 + s)) for s in range(3)]
    made["past_screen"] = (reach, dict(save_all=True, append_images=reach[1:], duration=60, loop=0, disposal=1,
                                       optimize=False))
    for name, (ims, options) in made.items():
        path = "%s/%s.gif" % (out, name)
        if "save_all" in options:
            options = dict(options)
            ims[0].save(path, **options)
        else:
            ims[0].save(path, **options)
        if name == "past_screen":
            move_frames(path, (100, 100), {1: (50, 50)})
        with open(path, "rb") as f:
            head = f.read(10)
        screen = (head[6] | head[7] << 8, head[8] | head[9] << 8)
        im = Image.open(path)
        data = b""
        for i in range(im.n_frames):
            im.seek(i)
            # PIL grows its canvas for a frame past the screen; the screen is what is shown.
            data += im.convert("RGBA").crop((0, 0) + screen).tobytes()
        with open("%s/%s.rgba" % (out, name), "wb") as f:
            f.write(data)
        with open("%s/%s.txt" % (out, name), "w") as f:
            f.write("%d %d %d\n" % (screen[0], screen[1], im.n_frames))


if __name__ == "__main__":
    main()
