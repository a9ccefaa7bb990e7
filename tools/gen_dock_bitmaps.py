#!/usr/bin/env python3
"""Writes shell/dock_bitmaps.cpp: the dock bar's pictures and the virtual pointer's arrow.

Each picture is drawn here from simple shapes and stored run-length encoded: (count, 0x00RRGGBB)
pairs over the rows, top row first. Ids and sizes:
  low resolution (bar height 40): 235 empty dock 32x32, 398/399 toggle (focused / plain) 34x40,
  400/401 collapsed toggle 40x40, 234/233 right arrow on/off and 232/231 left arrow on/off 12x32,
  230/252/253 name bar middle/left/right 8x16, 4x16, 4x16, 261 empty slot 32x32, backgrounds 228
  240x40, 227 320x40, 392 400x40;
  high resolution (bar height 80): 245, 394-397, 244-241, 240/249/250, 260 at twice those sizes
  (name bar pieces 16x30, 8x30, 8x30), backgrounds 237 480x80, 236 640x80, 238 800x80;
  pointer arrows 384 16x20 and 385 32x40 on the transparent colour FF00FF (the bottom-right pixel).

Usage: gen_dock_bitmaps.py OUTPUT.cpp
"""
import sys

BACK_TOP = (0x2C, 0x3E, 0x50)
BACK_BOTTOM = (0x12, 0x1C, 0x26)
FACE = 0x34495E
EDGE = 0x5D7A96
LIGHT = 0xECF0F1
ON = 0xF39C12
OFF = 0x5F6A72
FOCUS = 0x3498DB
NAME = 0x1F3A5A
MAGENTA = 0xFF00FF


def rgb(c):
    return (c[0] << 16) | (c[1] << 8) | c[2]


class Picture:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.p = [fill] * (w * h)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.p[y * self.w + x] = c

    def outline(self, x0, y0, x1, y1, c, t=1):
        self.rect(x0, y0, x1, y0 + t, c)
        self.rect(x0, y1 - t, x1, y1, c)
        self.rect(x0, y0, x0 + t, y1, c)
        self.rect(x1 - t, y0, x1, y1, c)

    def triangle(self, left, c, margin):
        """An arrow head pointing left or right, filling the picture's height less the margin."""
        top, bottom = margin, self.h - margin
        mid = (top + bottom) / 2.0
        half = (bottom - top) / 2.0
        for y in range(top, bottom):
            reach = (1.0 - abs(y + 0.5 - mid) / half) * (self.w - 2)
            for x in range(self.w):
                d = (self.w - 1 - x) if left else x
                if d - 1 < reach:
                    self.p[y * self.w + x] = c


def gradient(w, h):
    pic = Picture(w, h, 0)
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(round(a + (b - a) * t)) for a, b in zip(BACK_TOP, BACK_BOTTOM))
        pic.rect(0, y, w, y + 1, rgb(c))
    pic.rect(0, 0, w, max(1, h // 40), EDGE)
    return pic


def toggle(w, h, s, focused, collapsed):
    pic = Picture(w, h, FACE)
    pic.outline(0, 0, w, h, FOCUS if focused else EDGE, 2 * s if focused else s)
    # Three grip lines; the collapsed button has a chevron beside them.
    gx = w // 2 - 5 * s if collapsed else w // 2 - 3 * s
    for i in range(3):
        pic.rect(gx + 2 * i * s, h // 2 - 8 * s, gx + 2 * i * s + s, h // 2 + 8 * s, LIGHT)
    if collapsed:
        for i in range(5 * s):
            pic.rect(w // 2 + 2 * s + i // 2, h // 2 - 5 * s + i, w // 2 + 2 * s + i // 2 + s, h // 2 - 5 * s + i + 1,
                     LIGHT)
            pic.rect(w // 2 + 2 * s + (5 * s - i) // 2, h // 2 + i, w // 2 + 2 * s + (5 * s - i) // 2 + s,
                     h // 2 + i + 1, LIGHT)
    return pic


def empty_dock(side, s):
    pic = Picture(side, side, FACE)
    pic.outline(0, 0, side, side, EDGE, s)
    m = side // 2
    pic.rect(m - s, 6 * s, m + s, side - 6 * s, LIGHT)
    pic.rect(6 * s, m - s, side - 6 * s, m + s, LIGHT)
    return pic


def empty_slot(side, s):
    pic = Picture(side, side, FACE)
    for i in range(0, side, 4 * s):
        pic.rect(i, 0, i + 2 * s, s, EDGE)
        pic.rect(i, side - s, i + 2 * s, side, EDGE)
        pic.rect(0, i, s, i + 2 * s, EDGE)
        pic.rect(side - s, i, side, i + 2 * s, EDGE)
    return pic


def arrow(w, h, s, left, on):
    pic = Picture(w, h, FACE)
    pic.triangle(left, ON if on else OFF, 8 * s)
    return pic


def name_piece(w, h, kind):
    pic = Picture(w, h, NAME)
    pic.rect(0, 0, w, 1, EDGE)
    pic.rect(0, h - 1, w, h, EDGE)
    if kind == "left":
        pic.rect(0, 0, 1, h, EDGE)
    elif kind == "right":
        pic.rect(w - 1, 0, w, h, EDGE)
    return pic


def pointer(w, h):
    """An arrow pointing up-left: a dark outline round a white body, on the transparent colour."""
    pic = Picture(w, h, MAGENTA)
    s = w // 16
    body = h * 3 // 4
    for y in range(body):
        reach = y * (w - 2 * s) // body
        pic.rect(0, y, reach + s, y + 1, 0x000000)
        if y > s and reach > s:
            pic.rect(s, y, reach, y + 1, 0xFFFFFF)
    # The tail.
    for y in range(body, h - s):
        x = (y - body) * 2 // 3 + w // 4
        pic.rect(x, y, x + 3 * s, y + 1, 0x000000)
        pic.rect(x + s, y, x + 2 * s, y + 1, 0xFFFFFF)
    return pic


def pictures():
    out = {}
    for s, ids in ((1, (235, 398, 399, 400, 401, 234, 233, 232, 231, 230, 252, 253, 261)),
                   (2, (245, 394, 395, 396, 397, 244, 243, 242, 241, 240, 249, 250, 260))):
        h = 40 * s
        name_h = (12 + 4) if s == 1 else (24 + 6)
        (empty, tog_f, tog, col_f, col, r_on, r_off, l_on, l_off, n_mid, n_left, n_right, slot) = ids
        out[empty] = empty_dock(32 * s, s)
        out[tog_f] = toggle(34 * s, h, s, True, False)
        out[tog] = toggle(34 * s, h, s, False, False)
        out[col_f] = toggle(40 * s, h, s, True, True)
        out[col] = toggle(40 * s, h, s, False, True)
        out[r_on] = arrow(12 * s, 32 * s, s, False, True)
        out[r_off] = arrow(12 * s, 32 * s, s, False, False)
        out[l_on] = arrow(12 * s, 32 * s, s, True, True)
        out[l_off] = arrow(12 * s, 32 * s, s, True, False)
        out[n_mid] = name_piece(8 * s, name_h, "middle")
        out[n_left] = name_piece(4 * s, name_h, "left")
        out[n_right] = name_piece(4 * s, name_h, "right")
        out[slot] = empty_slot(32 * s, s)
    for pid, w, h in ((228, 240, 40), (227, 320, 40), (392, 400, 40), (237, 480, 80), (236, 640, 80),
                      (238, 800, 80)):
        out[pid] = gradient(w, h)
    out[384] = pointer(16, 20)
    out[385] = pointer(32, 40)
    return out


def runs(pic):
    result = []
    for c in pic.p:
        if result and result[-1][1] == c and result[-1][0] < 0xFFFF:
            result[-1][0] += 1
        else:
            result.append([1, c])
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pics = pictures()
    lines = [
        "// Generated by tools/gen_dock_bitmaps.py: do not edit. The dock bar's pictures and the",
        "// virtual pointer's arrow, run-length encoded as (count, 0x00RRGGBB) pairs over the rows.",
        '#include "shell/dock_bitmaps.h"',
        "",
        "namespace {",
        "",
    ]
    for pid in sorted(pics):
        flat = []
        for count, colour in runs(pics[pid]):
            flat += [count, colour]
        lines.append("const uint32_t RUNS_%d[] = {" % pid)
        for i in range(0, len(flat), 8):
            lines.append("    " + ", ".join("0x%X" % v for v in flat[i:i + 8]) + ",")
        lines.append("};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const DockBitmapData DOCK_BITMAP_DATA[] = {")
    for pid in sorted(pics):
        p = pics[pid]
        lines.append("    {%d, %d, %d, RUNS_%d, sizeof RUNS_%d / sizeof RUNS_%d[0]}," % (pid, p.w, p.h, pid, pid, pid))
    lines.append("};")
    lines.append("const int32_t DOCK_BITMAP_DATA_COUNT = %d;" % len(pics))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
