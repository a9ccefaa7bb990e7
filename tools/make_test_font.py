#!/usr/bin/env python3
"""Writes the tests' fixed-metric font: every glyph advances half the font size, the ascent is three
quarters and the descent one quarter of it (at 16 px: 8, 12 and 4). Printable ASCII glyphs are
boxes whose heights follow the character code, so that text output shows which glyph went where;
the space is empty. Usage: make_test_font.py OUT.ttf"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1024
FAMILY = "Tobrel Test Fixed"


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def main():
    names = [".notdef", "space"]
    cmap = {0x20: "space"}
    glyphs = {".notdef": box(64, 0, 448, 704), "space": TTGlyphPen(None).glyph()}
    for code in range(0x21, 0x7F):
        name = "g%02X" % code
        names.append(name)
        cmap[code] = name
        # 1 to 11 pixels high at 16 px, standing on the baseline; one pixel of the cell's left and
        # right left blank.
        glyphs[name] = box(64, 0, 448, 64 * (1 + code % 11))
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (EM // 2, 64 if n != "space" else 0) for n in names})
    fb.setupHorizontalHeader(ascent=EM * 3 // 4, descent=-(EM // 4))
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=EM * 3 // 4, sTypoDescender=-(EM // 4), sTypoLineGap=0,
                usWinAscent=EM * 3 // 4, usWinDescent=EM // 4, fsSelection=0x40)
    fb.setupPost()
    fb.save(sys.argv[1])


if __name__ == "__main__":
    main()
