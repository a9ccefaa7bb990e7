#!/usr/bin/env python3
"""Generates the code-point tables of the double-byte CJK charsets.

Writes, next to the library sources in foundation/:
  cs_tables_cjk_ja.cpp  Shift_JIS (Windows code page 932 layout) decoding and encoding
  cs_tables_cjk_zh.cpp  GBK / GB18030 and Big5 / Big5-HKSCS decoding and encoding
  cs_tables_cjk_ko.cpp  UHC (Windows code page 949) decoding and encoding

Sources on the build machine: Python's codecs cp932, cp950, big5hkscs, gbk, gb18030 and cp949,
and Python's unicodedata (including its Unicode 3.2 database) for the best-fit choices.  The
engine deliberately differs from those codecs in places; every difference is applied here from
the rules and lists below, and each of them is part of the engine's behaviour.

Decoding tables hold one 16-bit code point per cell (0 = unassigned).  Encoding tables are one
range record per Unicode row (the high byte of the code point) into one array of 16-bit codes;
a code below 0x100 is a single byte, 0 is no mapping.

Run from the repository root:  python3 tools/gen_cjk.py
"""
import os
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "foundation")
UCD32 = unicodedata.ucd_3_2_0


def dec(codec, b):
    try:
        s = b.decode(codec)
    except UnicodeDecodeError:
        return None
    return s


def enc(codec, cp):
    try:
        return chr(cp).encode(codec)
    except UnicodeEncodeError:
        return None


def code_of(b):
    return b[0] << 8 | b[1] if len(b) == 2 else b[0]


# ---------------------------------------------------------------------------------------------
# Shift_JIS: the lead bytes that have a table (the user-defined rows 0xF0-0xF9 are computed).
SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)) + list(range(0xFA, 0xFD))
SJIS_TRAILS = [t for t in range(0x40, 0xFD) if t != 0x7F]
# Six codes take their JIS X 0208 values instead of the code page's.
SJIS_JIS_VALUES = {0x8160: 0x301C, 0x8161: 0x2016, 0x817C: 0x2212, 0x8191: 0x00A2, 0x8192: 0x00A3, 0x81CA: 0x00AC}
# Code points that encode to one code besides the reverse of the decoding.
SJIS_EXTRA_ENCODE = {
    0xFF5E: 0x8160, 0x2225: 0x8161, 0xFF0D: 0x817C, 0xFFE0: 0x8191, 0xFFE1: 0x8192, 0xFFE2: 0x81CA,
    0x00A5: 0x5C, 0x203E: 0x7E, 0x00A6: 0xFA55, 0x2014: 0x815C, 0x22EF: 0x8163,
}


def sjis_rank(code):
    """Preference among several codes of one character: JIS X 0208, NEC row 13, IBM, NEC-selected IBM."""
    lead = code >> 8
    if lead == 0x87:
        return 1
    if lead >= 0xFA:
        return 2
    if lead in (0xED, 0xEE):
        return 3
    return 0


def gen_sjis():
    decode = []
    codes = {}
    for lead in SJIS_LEADS:
        for t in SJIS_TRAILS:
            c = lead << 8 | t
            s = dec("cp932", bytes([lead, t]))
            v = SJIS_JIS_VALUES.get(c, ord(s) if s and len(s) == 1 else 0)
            assert v < 0x10000
            if 0xE000 <= v <= 0xF8FF:
                v = 0  # no private-use values outside the computed user-defined rows
            decode.append(v)
            if v:
                codes.setdefault(v, []).append(c)
    encode = {}
    for v, cs in codes.items():
        encode[v] = min(cs, key=lambda c: (sjis_rank(c), c))
    for v in range(0xFF61, 0xFFA0):
        encode[v] = v - 0xFF61 + 0xA1
    encode.update(SJIS_EXTRA_ENCODE)
    return decode, encode


def gen_katakana_half():
    """For the full-width katakana 0x8340-0x8397: the half-width byte, with 0x100 when the voiced
    mark 0xDE follows it and 0x200 when the semi-voiced mark 0xDF follows it; 0 for none."""
    half = {}
    for b in range(0xA6, 0xDE):
        half[unicodedata.normalize("NFKC", bytes([b]).decode("cp932"))] = b
    out = []
    for t in range(0x40, 0x98):
        s = dec("cp932", bytes([0x83, t])) if t != 0x7F else None
        v = 0
        if s:
            d = unicodedata.normalize("NFD", s)
            if d[0] in half and (len(d) == 1 or d[1:] in ("\u3099", "\u309A")):
                v = half[d[0]] | (0x100 if d[1:] == "\u3099" else 0x200 if d[1:] == "\u309A" else 0)
        out.append(v)
    return out


# ---------------------------------------------------------------------------------------------
# Big5 and Big5-HKSCS.
BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
HKSCS_LEADS = list(range(0x85, 0xA1)) + list(range(0xFA, 0xFF))
# Explicit best-fit choices, then rule-based ones up to this many code points.
BIG5_BESTFIT_COUNT = 502
BIG5_BESTFIT_FIXED = {0x0080: 0xA3E1, 0x0091: 0xA1A5, 0x00AF: 0xA1C2, 0x2015: 0xA277, 0x2295: 0xA1F2}


# Cells that the 2001 tables still kept in the private-use area although the codec's later
# tables give them a basic-plane character.
HKSCS_2001_PRIVATE = {0xC87E}


def trail_index(t):
    return t - 0x40 if t < 0x80 else t - 0x62


def big5_private(lead, t):
    """The private-use code point of a user-defined Big5 cell, row after row in code order."""
    i = trail_index(t)
    if 0xFA <= lead <= 0xFE:
        return 0xE000 + (lead - 0xFA) * 157 + i
    if 0x8E <= lead <= 0xA0:
        return 0xE311 + (lead - 0x8E) * 157 + i
    if 0x81 <= lead <= 0x8D:
        return 0xEEB8 + (lead - 0x81) * 157 + i
    code = lead << 8 | t
    if 0xC6A1 <= code <= 0xC8FE:
        pos = i - 63 if lead == 0xC6 else 94 + (lead - 0xC7) * 157 + i
        return 0xF6B1 + pos
    return None


def hkscs_value(lead, t):
    """A Big5-HKSCS cell as published with HKSCS-2001: characters outside the Unicode 3.2 basic
    plane (and the base-plus-mark sequences) sit at their private-use positions, the Kangxi
    radicals of rows 0xC6-0xC8 are the unified ideographs, and rows 0x87 (later additions that the
    codec's tables carry) and 0x8C are not yet assigned."""
    if lead in (0x87, 0x8C):
        return 0
    if lead << 8 | t in HKSCS_2001_PRIVATE:
        return big5_private(lead, t)
    s = dec("big5hkscs", bytes([lead, t]))
    if not s:
        return 0
    if len(s) != 1 or ord(s) > 0xFFFF or UCD32.category(s) == "Cn":
        p = big5_private(lead, t)
        assert p is not None, hex(lead << 8 | t)
        return p
    v = ord(s)
    if 0x2F00 <= v <= 0x2FDF and 0xC6 <= lead <= 0xC8:
        v = ord(unicodedata.normalize("NFKC", s))
    return v


def gen_big5():
    big5 = []
    for lead in range(0xA1, 0xFA):
        for t in BIG5_TRAILS:
            code = lead << 8 | t
            if 0xC6A1 <= code <= 0xC8FE:
                v = hkscs_value(lead, t)
            else:
                s = dec("cp950", bytes([lead, t]))
                v = ord(s) if s and len(s) == 1 else 0
            if 0xE000 <= v <= 0xF8FF and not (0xC6A1 <= code <= 0xC8FE):
                v = 0
            big5.append(v)
    hk = []
    for lead in HKSCS_LEADS:
        for t in BIG5_TRAILS:
            hk.append(hkscs_value(lead, t))
    # Encoding: the reverse of both decodings; where a character has several codes, the reference
    # encoder's choice when it is one of them, else the lowest code.
    codes = {}
    for li, lead in enumerate(HKSCS_LEADS):
        for ti, t in enumerate(BIG5_TRAILS):
            v = hk[li * 157 + ti]
            if v:
                codes.setdefault(v, []).append(lead << 8 | t)
    for li, lead in enumerate(range(0xA1, 0xFA)):
        for ti, t in enumerate(BIG5_TRAILS):
            v = big5[li * 157 + ti]
            if v:
                codes.setdefault(v, []).append(lead << 8 | t)
    encode = {}
    for v, cs in codes.items():
        if 0xE000 <= v <= 0xF848:
            continue  # the private-use area is computed
        ref = enc("big5hkscs", v)
        encode[v] = code_of(ref) if ref and code_of(ref) in cs else min(cs)
    return big5, hk, encode


# ---------------------------------------------------------------------------------------------
# GBK and GB18030.
GBK_BESTFIT_COUNT = 412
GBK_BESTFIT_FIXED = {0x00A6: 0x7C, 0x00AA: 0x61, 0x00B2: 0x32, 0x00C0: 0xA8A4, 0x01CD: 0xA8A3, 0x3192: 0xD2BB}


def gbk_user_private(lead, t):
    """The private-use code point of a cell of the three user-defined areas, in order."""
    if 0xAA <= lead <= 0xAF and t >= 0xA1 and t <= 0xFE:
        return 0xE000 + (lead - 0xAA) * 94 + (t - 0xA1)
    if 0xF8 <= lead <= 0xFE and t >= 0xA1 and t <= 0xFE:
        return 0xE234 + (lead - 0xF8) * 94 + (t - 0xA1)
    if 0xA1 <= lead <= 0xA7 and 0x40 <= t <= 0xA0 and t != 0x7F:
        return 0xE4C6 + (lead - 0xA1) * 96 + (t - 0x40 - (t > 0x7F))
    return None


def gen_gb():
    gbk = []
    gb18030_a989 = []
    gb18030_fe50 = []
    others = []  # cells that the code page gives private-use values after the user areas
    for lead in range(0x81, 0xFF):
        for t in range(0x40, 0x100):
            v = 0
            if t != 0x7F and t != 0xFF:
                b = bytes([lead, t])
                p = gbk_user_private(lead, t)
                s = dec("gbk", b)
                g = dec("gb18030", b)
                if p is not None:
                    v = p
                    assert g is not None and ord(g) == p
                elif s is not None:
                    v = ord(s)
                elif g is not None:
                    others.append((lead << 8 | t, ord(g)))
                    v = -1
            gbk.append(v)
    # The code page numbers those remaining cells in code order from U+E766; GB18030 gives some
    # of them standard characters instead.
    gb18030_special = {}
    for n, (code, g) in enumerate(others):
        p = 0xE766 + n
        i = ((code >> 8) - 0x81) * 192 + (code & 0xFF) - 0x40
        gbk[i] = p
        if g != p:
            gb18030_special[code] = g
    assert others[-1][0] == 0xFEA0 and 0xE766 + len(others) - 1 == 0xE864
    assert len(gb18030_special) == 81, len(gb18030_special)
    for code in gb18030_special:
        assert code in (0xA2E3, 0xA8BF) or 0xA989 <= code <= 0xA995 or 0xFE50 <= code <= 0xFE9F, hex(code)
    for t in range(0x89, 0x96):
        gb18030_a989.append(ord(dec("gb18030", bytes([0xA9, t]))))
    for t in range(0x50, 0xA0):
        g = dec("gb18030", bytes([0xFE, t])) if t != 0x7F else None
        gb18030_fe50.append(ord(g) if g else 0)

    def gb18030_value(code):
        if code in gb18030_special:
            return gb18030_special[code]
        return gbk[((code >> 8) - 0x81) * 192 + (code & 0xFF) - 0x40]

    gbk_enc = {0x20AC: 0x80, 0xF8F5: 0xFF}
    gb18030_enc = {}
    for lead in range(0x81, 0xFF):
        for t in range(0x40, 0xFF):
            if t == 0x7F:
                continue
            code = lead << 8 | t
            v = gbk[(lead - 0x81) * 192 + t - 0x40]
            if v:
                assert v not in gbk_enc, hex(v)
                gbk_enc[v] = code
            w = gb18030_value(code)
            if w:
                assert w not in gb18030_enc, hex(w)
                gb18030_enc[w] = code
    return gbk, gb18030_a989, gb18030_fe50, gbk_enc, gb18030_enc


# ---------------------------------------------------------------------------------------------
# UHC (Windows code page 949).
def gen_uhc():
    uhc = []
    encode = {}
    for lead in range(0x81, 0xFE):
        for t in range(0x41, 0xFF):
            s = dec("cp949", bytes([lead, t]))
            v = ord(s) if s and len(s) == 1 else 0
            uhc.append(v)
            if v:
                ref = enc("cp949", v)
                if v not in encode or (ref and code_of(ref) == lead << 8 | t):
                    encode[v] = lead << 8 | t
    return uhc, encode


# ---------------------------------------------------------------------------------------------
# Best fit: code points without a character of their own take a near character of the charset.
def best_fit(encode, fixed, count):
    """Returns {code point: code} of at most `count` entries: the fixed ones first, then by rule,
    the rules in order of strength and the code points in order within a rule."""
    out = dict(fixed)

    def two_or_ascii(cp):
        return encode.get(cp)

    def rule_c1(cp):  # C1 controls read as the windows-1252 byte of the same value
        if 0x80 <= cp <= 0x9F:
            s = dec("cp1252", bytes([cp]))
            return two_or_ascii(ord(s)) if s else None
        return None

    def rule_heavy_box(cp):  # heavy and double box drawing to the light form
        if not (0x2500 <= cp <= 0x257F):
            return None
        name = unicodedata.name(chr(cp), "")
        for a, b in (("HEAVY", "LIGHT"), ("DOUBLE", "LIGHT")):
            if a in name:
                try:
                    light = unicodedata.lookup(name.replace(a, b))
                except KeyError:
                    continue
                r = two_or_ascii(ord(light))
                if r:
                    return r
        return None

    def rule_enclosed_ideograph(cp):  # parenthesised and circled ideographs to the ideograph
        if 0x3220 <= cp <= 0x32B0:
            k = unicodedata.normalize("NFKC", chr(cp)).strip("()")
            if len(k) == 1 and 0x4E00 <= ord(k) <= 0x9FFF:
                return two_or_ascii(ord(k))
        return None

    def rule_compat_ideograph(cp):
        if 0xF900 <= cp <= 0xFAFF:
            k = unicodedata.normalize("NFKC", chr(cp))
            return two_or_ascii(ord(k)) if len(k) == 1 else None
        return None

    def rule_case(cp):  # the other case of a letter, keeping its accent
        ch = chr(cp)
        for o in (ch.lower(), ch.upper()):
            if len(o) == 1 and o != ch and ord(o) >= 0x80:
                r = two_or_ascii(ord(o))
                if r:
                    return r
        return None

    def rule_compat(cp):
        k = unicodedata.normalize("NFKC", chr(cp))
        if len(k) == 1 and k != chr(cp):
            return two_or_ascii(ord(k))
        return None

    def rule_base_letter(cp):  # an accented letter to its base letter
        d = unicodedata.normalize("NFD", chr(cp))
        if len(d) > 1 and all(unicodedata.combining(x) for x in d[1:]):
            return two_or_ascii(ord(d[0]))
        return None

    rules = [rule_c1, rule_heavy_box, rule_enclosed_ideograph, rule_compat_ideograph, rule_case, rule_compat,
             rule_base_letter]
    candidates = [cp for cp in range(0x80, 0x10000)
                  if cp not in encode and not (0xD800 <= cp <= 0xF8FF) and cp != 0xFEFF]
    for rule in rules:
        for cp in candidates:
            if len(out) >= count:
                return out
            if cp in out:
                continue
            r = rule(cp)
            if r:
                out[cp] = r
    return out


# ---------------------------------------------------------------------------------------------
# Output.
HEADER = """// Generated by tools/gen_cjk.py from the code pages of the build machine, with the engine's own
// deviations applied; edit the generator, not this file.
#include "foundation/charsets/cs_tables_cjk.h"

"""


def array(name, values, ctype="uint16_t"):
    lines = ["const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), 16):
        lines.append("    " + ",".join("0x%X" % v for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def encode_table(name, mapping):
    rows = []
    codes = []
    for hi in range(256):
        lows = [cp & 0xFF for cp in mapping if cp >> 8 == hi]
        if not lows:
            rows.append((0, 1, 0))
            continue
        lo, top = min(lows), max(lows)
        rows.append((len(codes), lo, top))
        for low in range(lo, top + 1):
            codes.append(mapping.get(hi << 8 | low, 0))
    assert len(codes) < 0x10000
    out = array(name + "Codes", codes)
    out += "const CsCjkEncodeRow %sRows[256] = {\n" % name
    for i in range(0, 256, 4):
        out += "    " + " ".join("{0x%X, 0x%X, 0x%X}," % r for r in rows[i:i + 4]) + "\n"
    out += "};\n"
    out += "const CsCjkEncodeTable %s = {%sRows, %sCodes};\n" % (name, name, name)
    return out


def write(name, text):
    with open(os.path.join(OUT, name), "w") as f:
        f.write(HEADER + text)


def main():
    sjis_dec, sjis_enc = gen_sjis()
    write("cs_tables_cjk_ja.cpp", array("kCsSjisDecode", sjis_dec) + encode_table("kCsSjisEncode", sjis_enc) +
          array("kCsSjisKatakanaHalf", gen_katakana_half()))

    big5, hk, hk_enc = gen_big5()
    hk_all = dict(hk_enc)
    big5_fit = best_fit(hk_enc, BIG5_BESTFIT_FIXED, BIG5_BESTFIT_COUNT)
    for cp, code in big5_fit.items():
        hk_all.setdefault(cp, code)
    gbk, a989, fe50, gbk_enc, gb18030_enc = gen_gb()
    gbk_fit = best_fit(gbk_enc, GBK_BESTFIT_FIXED, GBK_BESTFIT_COUNT)
    gbk_all = dict(gbk_enc)
    for cp, code in gbk_fit.items():
        gbk_all.setdefault(cp, code)
    print("best fit: Big5-HKSCS %d, GBK %d" % (len(big5_fit), len(gbk_fit)))
    write("cs_tables_cjk_zh.cpp",
          array("kCsBig5Decode", big5) + array("kCsHkscsDecode", hk) + encode_table("kCsHkscsEncode", hk_all) +
          array("kCsGbkDecode", gbk) + array("kCsGb18030A989", a989) + array("kCsGb18030Fe50", fe50) +
          encode_table("kCsGbkEncode", gbk_all) + encode_table("kCsGb18030Encode", gb18030_enc))

    uhc, uhc_enc = gen_uhc()
    write("cs_tables_cjk_ko.cpp", array("kCsUhcDecode", uhc) + encode_table("kCsUhcEncode", uhc_enc))


if __name__ == "__main__":
    main()
