#!/usr/bin/env python3
"""Writes shell/shell_images.cpp: the player shell's built-in pictures as PNG files.

- 205 and 206: the about dialog's logo (small and large screens), a blue "T" mark with a bar.
- 379-382: the banner strip's logos, dark (379 small, 381 large, for the black strip) and light
  (380 small, 382 large, for the white strip).
- 262: the desktop's default background, 800 x 800, a vertical blue gradient with soft bands.
- 501-538 and 551-588: the desktop's status icons, 18 x 18 and 34 x 34 with alpha: battery levels,
  signal bars, no service, cradle, synchronisation frames, connection frames, network.

Every picture is drawn here from simple shapes; nothing is taken from elsewhere.

Usage: gen_shell_images.py OUTPUT.cpp [PNG_DIR]   (PNG_DIR: also write the .png files there)
"""
import math
import os
import struct
import sys
import zlib


def png(width, height, rows):
    """rows: a list of height lists of width (r, g, b, a) tuples; RGBA, 8 bits, filter 0."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour, t=1):
        self.rect(x0, y0, x1, y0 + t, colour)
        self.rect(x0, y1 - t, x1, y1, colour)
        self.rect(x0, y0, x0 + t, y1, colour)
        self.rect(x1 - t, y0, x1, y1, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.px[y][x] = colour

    def encode(self):
        return png(self.w, self.h, self.px)


BLUE = (0x1E, 0x5A, 0xA8, 255)
LIGHT = (0xD8, 0xE6, 0xF6, 255)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
GREY = (0x70, 0x70, 0x70, 255)
GREEN = (0x2C, 0x9A, 0x3C, 255)
RED = (0xC8, 0x28, 0x28, 255)
ORANGE = (0xE8, 0x8A, 0x10, 255)


def logo(w, h, ground, ink, accent):
    """A "T" mark at the left and three bars of decreasing length beside it."""
    c = Canvas(w, h, ground)
    s = h / 10.0
    c.rect(int(s), int(s), int(7 * s), int(3 * s), ink)
    c.rect(int(3 * s), int(3 * s), int(5 * s), int(9 * s), ink)
    for i, frac in enumerate((1.0, 0.75, 0.5)):
        top = int((1.5 + 2.7 * i) * s)
        c.rect(int(8.5 * s), top, int(8.5 * s + (w - 9.5 * s) * frac), top + int(1.6 * s), accent if i == 0 else ink)
    return c.encode()


def background():
    w = h = 800
    rows = []
    for y in range(h):
        band = 10 if (y // 100) % 2 else 0
        r, g, b = 0x10 + y * 0x30 // h, 0x30 + y * 0x50 // h + band, 0x70 + y * 0x70 // h + band
        rows.append([(r, g, b, 255)] * w)
    return png(w, h, rows)


def battery(n, level):
    """Levels 0-4 (images 502, 503, 504, 501, 505): one bar, two, three, empty (red), charging."""
    c = Canvas(n, n)
    u = n / 18.0
    x0, y0, x1, y1 = int(2 * u), int(5 * u), int(15 * u), int(13 * u)
    c.frame(x0, y0, x1, y1, GREY, max(1, int(u)))
    c.rect(x1, int(7 * u), int(17 * u), int(11 * u), GREY)
    bars = {0: 1, 1: 2, 2: 3, 3: 0, 4: 3}[level]
    inner = max(1, int(u))
    width = (x1 - x0 - 2 * inner) // 3
    for i in range(bars):
        c.rect(x0 + inner + i * width + 1, y0 + inner + 1, x0 + inner + (i + 1) * width, y1 - inner - 1,
               ORANGE if level == 4 else GREEN)
    if bars == 0:
        c.rect(x0 + inner + 1, y0 + inner + 1, x0 + inner + 3, y1 - inner - 1, RED)
    return c.encode()


def signal(n, bars, four=False):
    c = Canvas(n, n)
    u = n / 18.0
    for i in range(4):
        x = int((2 + 4 * i) * u)
        top = int((14 - 3 * (i + 1)) * u)
        colour = (0x30, 0xC0, 0xFF, 255) if i < bars or four else (0xB0, 0xB0, 0xB0, 255)
        c.rect(x, top, x + int(3 * u), int(16 * u), colour)
    return c.encode()


def no_service(n):
    c = Canvas(n, n)
    u = n / 18.0
    for i in range(4):
        x = int((2 + 4 * i) * u)
        top = int((14 - 3 * (i + 1)) * u)
        c.rect(x, top, x + int(3 * u), int(16 * u), (0xB0, 0xB0, 0xB0, 255))
    for k in range(int(12 * u)):
        for t in range(max(1, int(2 * u))):
            x, y = int(3 * u) + k, int(3 * u) + k + t
            if y < n and x < n:
                c.px[y][x] = RED
    return c.encode()


def cradle(n):
    c = Canvas(n, n)
    u = n / 18.0
    c.rect(int(5 * u), int(2 * u), int(13 * u), int(12 * u), GREY)
    c.rect(int(6 * u), int(3 * u), int(12 * u), int(9 * u), LIGHT)
    c.rect(int(2 * u), int(13 * u), int(16 * u), int(16 * u), BLUE)
    return c.encode()


def ring(n, frame, frames, colour, spokes=None):
    """A ring of dots with one dot bright: frame of frames."""
    c = Canvas(n, n)
    count = spokes or frames
    for i in range(count):
        a = 2 * math.pi * i / count
        cx, cy = n / 2 + math.sin(a) * n * 0.33, n / 2 - math.cos(a) * n * 0.33
        bright = i == frame % count
        c.disc(cx, cy, n * (0.13 if bright else 0.08), colour if bright else (0x90, 0x90, 0x90, 255))
    return c.encode()


def arrows(n, frame, frames, active=True):
    """Two arrows (up and down); the frame moves a bright block along them."""
    c = Canvas(n, n)
    u = n / 18.0
    base = GREEN if active else (0xB0, 0xB0, 0xB0, 255)
    c.rect(int(4 * u), int(3 * u), int(7 * u), int(15 * u), base)
    c.rect(int(11 * u), int(3 * u), int(14 * u), int(15 * u), base)
    c.rect(int(2 * u), int(3 * u), int(9 * u), int(5 * u), base)
    c.rect(int(9 * u), int(13 * u), int(16 * u), int(15 * u), base)
    if active and frames:
        step = int((12 * u) * frame / frames)
        c.rect(int(4 * u), int(3 * u) + step, int(7 * u), int(3 * u) + step + int(2 * u), ORANGE)
        c.rect(int(11 * u), int(13 * u) - step, int(14 * u), int(15 * u) - step, ORANGE)
    if not active:
        for k in range(int(14 * u)):
            x, y = int(2 * u) + k, int(2 * u) + k
            c.rect(x, y, x + max(1, int(2 * u)), y + 1, RED)
    return c.encode()


def network(n, on):
    c = Canvas(n, n)
    u = n / 18.0
    colour = BLUE if on else (0xB0, 0xB0, 0xB0, 255)
    c.disc(n / 2, n / 2, 7 * u, colour)
    c.disc(n / 2, n / 2, 5 * u, LIGHT if on else WHITE)
    c.rect(int(2 * u), int(8.5 * u), int(16 * u), int(9.5 * u) + 1, colour)
    c.rect(int(8.5 * u), int(2 * u), int(9.5 * u) + 1, int(16 * u), colour)
    if not on:
        for k in range(int(14 * u)):
            c.rect(int(2 * u) + k, int(2 * u) + k, int(2 * u) + k + max(1, int(2 * u)), int(2 * u) + k + 1, RED)
    return c.encode()


def status_images(n, large):
    """The 35 status images of one set by their ids (the large set mostly the small one's + 50)."""
    d = 50 if large else 0
    out = {}
    for level, ident in ((0, 502), (1, 503), (2, 504), (3, 501), (4, 505)):
        out[ident + d] = battery(n, level)
    for bars in range(4):
        out[507 + bars + d] = signal(n, bars)
    out[511 + d] = signal(n, 4, four=True)
    out[506 + d] = no_service(n)
    out[512 + d] = cradle(n)
    for f in range(10):
        out[513 + f + d] = ring(n, f, 10, BLUE)
    out[536 + d] = arrows(n, 0, 0, active=False)
    out[574 if large else 525] = arrows(n, 0, 0)
    frames = [(575 if large else 526) + f for f in range(8)] + [583 if large else 524]
    for f, ident in enumerate(frames):
        out[ident] = arrows(n, f, 9)
    out[537 + d] = network(n, False)
    out[538 + d] = network(n, True)
    assert len(out) == 35
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    images = {
        205: logo(100, 40, WHITE, BLUE, ORANGE),
        206: logo(200, 80, WHITE, BLUE, ORANGE),
        379: logo(120, 30, BLACK, LIGHT, ORANGE),
        380: logo(120, 30, WHITE, BLUE, ORANGE),
        381: logo(220, 56, BLACK, LIGHT, ORANGE),
        382: logo(220, 56, WHITE, BLUE, ORANGE),
        262: background(),
    }
    images.update(status_images(18, False))
    images.update(status_images(34, True))
    lines = ["// Generated by tools/gen_shell_images.py: the shell's built-in pictures (PNG files).",
             '#include "shell/shell_images.h"', "", "namespace {", ""]
    for ident in sorted(images):
        data = images[ident]
        lines.append("const uint8_t IMAGE_%d[] = {" % ident)
        for i in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02x," % b for b in data[i:i + 16]))
        lines.append("};")
    lines += ["", "const ShellImageResource IMAGES[] = {"]
    for ident in sorted(images):
        lines.append("    {%d, IMAGE_%d, %d}," % (ident, ident, len(images[ident])))
    lines += ["};", "", "}  // namespace", "",
              "const ShellImageResource* App_FindImageResource(int32_t id) {",
              "  for (const ShellImageResource& image : IMAGES)",
              "    if (image.id == id) return &image;",
              "  return nullptr;",
              "}", ""]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines))
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        for ident, data in images.items():
            with open(os.path.join(sys.argv[2], "%d.png" % ident), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
