#!/usr/bin/env python3
"""Generates the constant tables of the charset library.

Writes, next to the library sources in foundation/charsets/:
  cs_tables_names.cpp  the charset name table (keyword table form) and the byte class table
  cs_tables_sbcs.cpp   the single-byte decode tables (bytes 0x80-0xFF) and encode tables
  cs_tables_case.cpp   the simple case mapping rows of the Basic Multilingual Plane
  cs_tables_groups.cpp the byte tables of the direct conversions inside single-byte groups

Sources on the build machine: Python's codecs for the single-byte code pages, the iconv
command for VISCII (which Python does not carry), and Python's unicodedata for case
mapping.  Where the engine deliberately differs from those references the difference is
applied here, from the lists below; every list entry is part of the engine's behaviour.

Run from the repository root:  python3 tools/gen_charsets.py
"""
import os
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "foundation", "charsets")

# ---------------------------------------------------------------------------------------------
# Charset rows: id, name, group, fixed width, max bytes, code unit, flags, lead class, trail class,
# MIBenum (0 = none).
C_LEAD_SJIS, C_TRAIL_SJIS = 0x40, 0x80
C_A1FE = 0x2
C_81FE = 0x800
C_TRAIL_GBK = 0x1000
C_TRAIL_BIG5 = 0x2000
C_C0DF = 0x4000
C_80BF = 0x8000
C_NOT_SURR = 0x100000
C_ANY = 0x200000
# The UTF-8 leads of two-byte characters that are not overlong: the shortcut must not take C0 and
# C1, which the UTF-8 scanner refuses.
C_C2DF = 0x400000

CHARSETS = [
    (0, "US-ASCII", 0, 1, 1, 1, 0, 0, 0, 3),
    (1, "Shift_JIS", 1, 0, 2, 1, 4, C_LEAD_SJIS, C_TRAIL_SJIS, 17),
    (2, "EUC-JP", 1, 0, 3, 1, 4, C_A1FE, C_A1FE, 18),
    (3, "ISO-2022-JP", 1, 0, 0, 1, 3, 0, 0, 39),
    (4, "ISO-8859-1", 0, 1, 1, 1, 0, 0, 0, 4),
    (5, "ISO-8859-15", 0, 1, 1, 1, 0, 0, 0, 111),
    (6, "windows-1252", 0, 1, 1, 1, 0, 0, 0, 2252),
    (7, "EUC-KR", 2, 0, 2, 1, 4, 0, 0, 38),
    (8, "KS_C_5601-1987", 2, 0, 2, 1, 4, 0, 0, 36),
    (9, "GB2312", 3, 0, 2, 1, 0, C_A1FE, C_A1FE, 2025),
    (10, "GBK", 3, 0, 2, 1, 0, C_81FE, C_TRAIL_GBK, 113),
    (11, "GB18030", 3, 0, 4, 1, 4, 0, 0, 114),
    (12, "Big5", 4, 0, 2, 1, 0, C_A1FE, C_TRAIL_BIG5, 2026),
    (13, "Big5-HKSCS", 4, 0, 2, 1, 0, C_A1FE, C_TRAIL_BIG5, 2101),
    (14, "ISO-8859-4", 5, 1, 1, 1, 0, 0, 0, 7),
    (15, "windows-1257", 5, 1, 1, 1, 0, 0, 0, 2257),
    (16, "ISO-8859-2", 6, 1, 1, 1, 0, 0, 0, 5),
    (17, "windows-1250", 6, 1, 1, 1, 0, 0, 0, 2250),
    (18, "ISO-8859-5", 7, 1, 1, 1, 0, 0, 0, 8),
    (19, "windows-1251", 7, 1, 1, 1, 0, 0, 0, 2251),
    (20, "koi8-r", 7, 1, 1, 1, 0, 0, 0, 2084),
    (21, "ISO-8859-7", 8, 1, 1, 1, 0, 0, 0, 10),
    (22, "windows-1253", 8, 1, 1, 1, 0, 0, 0, 2253),
    (23, "ISO-8859-10", 9, 1, 1, 1, 0, 0, 0, 13),
    (24, "ISO-8859-3", 10, 1, 1, 1, 0, 0, 0, 6),
    (25, "windows-874", 11, 1, 1, 1, 0, 0, 0, 0),
    (26, "ISO-8859-9", 12, 1, 1, 1, 0, 0, 0, 12),
    (27, "windows-1254", 12, 1, 1, 1, 0, 0, 0, 2254),
    (28, "ISO-8859-6", 13, 1, 1, 1, 0, 0, 0, 9),
    (29, "windows-1256", 13, 1, 1, 1, 0, 0, 0, 2256),
    (30, "ISO-8859-8", 14, 1, 1, 1, 0, 0, 0, 11),
    (31, "ISO-8859-8-i", 14, 1, 1, 1, 0, 0, 0, 85),
    (32, "windows-1255", 14, 1, 1, 1, 0, 0, 0, 2255),
    (33, "viscii", 15, 1, 1, 1, 2, 0, 0, 2082),
    (34, "windows-1258", 15, 1, 1, 1, 0, 0, 0, 2258),
    (35, "UTF-8", 16, 0, 6, 1, 4, C_C2DF, C_80BF, 106),
    (36, "UTF-16BE", 16, 0, 4, 2, 6, C_NOT_SURR, C_ANY, 1013),
    (37, "UTF-16LE", 16, 0, 4, 2, 6, C_ANY, C_NOT_SURR, 1014),
    (38, "ISO-10646-UCS-2", 16, 2, 2, 2, 2, 0, 0, 1000),
    (39, "ISO-10646-UCS-2_LE", 16, 2, 2, 2, 2, 0, 0, 0),
    (40, "ISO-10646-UCS-4", 16, 4, 4, 4, 2, 0, 0, 1001),
    (41, "ISO-10646-UCS-4_LE", 16, 4, 4, 4, 2, 0, 0, 0),
]

BUCKETS = 32


def str_hash(data, fold):
    h = 0
    for b in data:
        if fold and 0x41 <= b <= 0x5A:
            b += 0x20
        h = (h + ((h ^ (h >> 1)) + b * 314159)) & 0xFFFFFFFF
        while h >= 516595003:
            h %= 516595003
    return h


def byte_classes():
    table = []
    for b in range(256):
        c = 0
        if 0x20 <= b <= 0x7E: c |= 0x1
        if 0xA1 <= b <= 0xFE: c |= 0x2
        if b >= 0xA0: c |= 0x4
        if 0x80 <= b <= 0x9F: c |= 0x8
        if b <= 0x1F or b == 0x7F: c |= 0x10
        if 0xA1 <= b <= 0xDF: c |= 0x20 | 0x200
        if 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC: c |= 0x40
        if 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFC: c |= 0x80
        if b == 0x8E: c |= 0x100
        if b == 0x8F: c |= 0x400
        if 0x81 <= b <= 0xFE: c |= 0x800
        if 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFE: c |= 0x1000
        if 0x40 <= b <= 0x7E or 0xA1 <= b <= 0xFE: c |= 0x2000
        if 0xC0 <= b <= 0xDF: c |= 0x4000
        if 0x80 <= b <= 0xBF: c |= 0x8000
        if 0xE0 <= b <= 0xEF: c |= 0x10000
        if 0xF0 <= b <= 0xF7: c |= 0x20000
        if 0xF8 <= b <= 0xFB: c |= 0x40000
        if 0xFC <= b <= 0xFD: c |= 0x80000
        if b <= 0xD7 or b >= 0xE0: c |= 0x100000
        c |= 0x200000
        if 0xC2 <= b <= 0xDF: c |= 0x400000
        table.append(c)
    return table


def gen_names():
    pool = b""
    offsets = []
    for row in CHARSETS:
        offsets.append(len(pool))
        pool += row[1].encode("ascii") + b"\0"
    heads = [32767] * BUCKETS
    nexts = [32767] * len(CHARSETS)
    hashes = []
    for row in CHARSETS:
        hashes.append(str_hash(row[1].encode("ascii"), True))
    # Chain each row into its bucket; later rows go to the chain's end so lookups meet ids in order.
    for i in range(len(CHARSETS)):
        b = hashes[i] & (BUCKETS - 1)
        if heads[b] == 32767:
            heads[b] = i
        else:
            j = heads[b]
            while nexts[j] != 32767:
                j = nexts[j]
            nexts[j] = i
    assert hashes[0] == 0x199A8113, hex(hashes[0])
    out = [HEADER, '#include "foundation/charsets/cs_tables.h"', ""]
    out.append("// Preferred names in id order, each followed by a NUL.")
    out.append("const char kCsNamePool[] =")
    for row in CHARSETS:
        out.append('    "%s\\0"' % row[1])
    out.append("    ;")
    out.append("")
    out.append("const CharsetInfo kCsRows[CHARSET_COUNT] = {")
    for i, row in enumerate(CHARSETS):
        (cid, name, group, fw, mx, unit, flags, lead, trail, mib) = row
        out.append("    {{%d, 0x%04X, %d, %d, %d}, {%d, %d, %d, %d, %d, 0x%X, 0x%X}},  // %s"
                   % (offsets[i], hashes[i] & 0xFFFF, nexts[i], cid, len(name), group, fw, mx, unit,
                      flags, lead, trail, name))
    out.append("};")
    out.append("")
    out.append("const int16_t kCsBuckets[CS_NAME_BUCKETS] = {")
    out.append("    " + ", ".join(str(h) for h in heads) + ",")
    out.append("};")
    out.append("")
    out.append("const int32_t kCsMibEnum[CHARSET_COUNT] = {")
    out.append("    " + ", ".join(str(r[9] if r[9] else -1) for r in CHARSETS) + ",")
    out.append("};")
    out.append("")
    out.append("const uint32_t kCsByteClass[256] = {")
    bc = byte_classes()
    for i in range(0, 256, 8):
        out.append("    " + ", ".join("0x%06X" % c for c in bc[i:i + 8]) + ",")
    out.append("};")
    write("cs_tables_names.cpp", out)


# ---------------------------------------------------------------------------------------------
# Single-byte code pages.  Each decode table holds the code points of bytes 0x80-0xFF (0 = none).

def python_table(codec):
    t = []
    for b in range(0x80, 0x100):
        try:
            s = bytes([b]).decode(codec)
            t.append(ord(s) if len(s) == 1 else 0)
        except UnicodeDecodeError:
            t.append(0)
    return t


def iconv_full(charset):
    data = bytes(range(1, 256))
    res = subprocess.run(["iconv", "-f", charset, "-t", "UTF-16BE"], input=data, capture_output=True,
                         check=True).stdout
    codes = [int.from_bytes(res[i:i + 2], "big") for i in range(0, len(res), 2)]
    assert len(codes) == 255, charset
    return [0] + codes


# Decode tables, by table name: (reference, deviations).  Deviations of the decoders:
#  - The ISO 8859 parts 2, 3, 4, 5, 6, 7, 8 and 10 leave the C1 bytes 0x80-0x9F unmapped.
#  - ISO-8859-9 has no table of its own: it decodes with the windows-1254 table, so its bytes
#    0x80-0x9F read as windows-1254 (0x80 is the euro sign).
#  - VISCII is a full table of 256 (its six letters among the C0 bytes); the others start at 0x80.
#  Handled in the decoders themselves: byte 0x00 decodes to nothing except in ISO-8859-15; the
#  undefined bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D of windows-1252 and windows-1258 give an empty cell
#  where other undefined bytes give an ill-formed one.
C1_UNMAPPED = {"iso8859_2", "iso8859_3", "iso8859_4", "iso8859_5", "iso8859_6", "iso8859_7",
               "iso8859_8", "iso8859_10"}
DECODE_TABLES = [
    # (table name, python codec)
    ("latin9", "iso8859_15"),
    ("win1252", "cp1252"),
    ("iso8859_4", "iso8859_4"),
    ("win1257", "cp1257"),
    ("iso8859_2", "iso8859_2"),
    ("win1250", "cp1250"),
    ("iso8859_5", "iso8859_5"),
    ("win1251", "cp1251"),
    ("koi8r", "koi8_r"),
    ("iso8859_7", "iso8859_7"),
    ("win1253", "cp1253"),
    ("iso8859_10", "iso8859_10"),
    ("iso8859_3", "iso8859_3"),
    ("win874", "cp874"),
    ("win1254", "cp1254"),
    ("iso8859_6", "iso8859_6"),
    ("win1256", "cp1256"),
    ("iso8859_8", "iso8859_8"),
    ("win1255", "cp1255"),
    ("win1258", "cp1258"),
]


def decode_tables():
    tables = {}
    for name, codec in DECODE_TABLES:
        t = python_table(codec)
        if name in C1_UNMAPPED:
            for i in range(0x20):
                t[i] = 0
        tables[name] = t
    tables["viscii_full"] = iconv_full("VISCII")
    return tables


# Encoders: each is the reverse of a decode table plus the code points below, which the engine
# deliberately accepts although the reference table has no such pair.
#   c1: U+0080-U+009F encode as the same byte.
#   latin_same: every code point U+00A0-U+00FF that the table lacks encodes as the same byte.
#   extra: further (code point, byte) pairs.
def same(*cps):
    return [(c, c) for c in cps]


ENCODERS = [
    # (encoder name, decode table, c1, latin_same, extra)
    ("latin9", "latin9", False, False, same(0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE)),
    ("win1252", "win1252", False, False, []),
    ("iso8859_2", "iso8859_2", True, True, []),
    ("iso8859_4", "iso8859_4", False, True, []),
    ("iso8859_6", "iso8859_6", True, True, [(0x0620, 0xC0)]),
    ("iso8859_7", "iso8859_7", True, True, [(0x038B, 0xBB), (0x038D, 0xBD), (0x03A2, 0xD2)]),
    ("iso8859_8", "iso8859_8", True, True, "win1255_extra"),
    ("win1250", "win1250", True, True, []),
    ("win1253", "win1253", True, True, [(0x038B, 0xBB), (0x038D, 0xBD), (0x03A2, 0xD2)]),
    ("win1255", "win1255", True, True, [(0x05BA, 0xCA), (0x2017, 0xDF)]),
    ("win1256", "win1256", True, True, []),
    ("win1257", "win1257", True, True, []),
    ("win1254", "win1254", True, False, same(0xD0, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE)),
    ("iso8859_3", "iso8859_3", False, False, same(0xB6, 0xD0, 0xF0)),
    ("iso8859_10", "iso8859_10", False, False, same(0xE0)),
    ("iso8859_5", "iso8859_5", False, False, [(0x0450, 0xF0), (0x045D, 0xFD)]),
    ("koi8r", "koi8r", False, False, [(0x040A, 0x9C), (0x040B, 0x9E), (0x040C, 0x9D), (0x040E, 0xA2),
                                      (0x040F, 0x9F)]),
    ("win1251", "win1251", False, False, []),
    ("win874", "win874", False, False, []),
    ("win1258", "win1258", False, False, []),
    ("viscii", "viscii_full", False, False, []),
]


def encode_table(tables, dec, c1, latin_same, extra):
    pairs = {}
    t = tables[dec]
    if dec == "viscii_full":
        for b in range(1, 256):
            if t[b] and t[b] >= 0x80 or b in (0x02, 0x05, 0x06, 0x14, 0x19, 0x1E):
                pairs.setdefault(t[b], b)
    else:
        for i, cp in enumerate(t):
            if cp >= 0x80 and not (dec == "latin9" and cp < 0xA0):
                pairs.setdefault(cp, 0x80 + i)
    if c1:
        for cp in range(0x80, 0xA0):
            pairs.setdefault(cp, cp)
    if latin_same:
        for cp in range(0xA0, 0x100):
            pairs.setdefault(cp, cp)
    if extra == "win1255_extra":
        w = tables["win1255"]
        extra = []
        for b in list(range(0x80, 0xA0)) + [0xA4] + list(range(0xC0, 0xD9)):
            if w[b - 0x80]:
                extra.append((w[b - 0x80], b))
    for cp, b in extra:
        pairs.setdefault(cp, b)
    return sorted(pairs.items())


def gen_sbcs():
    tables = decode_tables()
    out = [HEADER, '#include "foundation/charsets/cs_tables.h"', ""]
    for name, _ in DECODE_TABLES:
        emit_u16(out, "const uint16_t kCsDecode_%s[128]" % name, tables[name])
    emit_u16(out, "const uint16_t kCsDecode_viscii[256]", tables["viscii_full"])
    for name, dec, c1, ls, extra in ENCODERS:
        pairs = encode_table(tables, dec, c1, ls, extra)
        emit_u16(out, "static const uint16_t kEncCodes_%s[%d]" % (name, len(pairs)), [p[0] for p in pairs])
        out.append("static const uint8_t kEncBytes_%s[%d] = {" % (name, len(pairs)))
        vals = [p[1] for p in pairs]
        for i in range(0, len(vals), 16):
            out.append("    " + ", ".join("0x%02X" % v for v in vals[i:i + 16]) + ",")
        out.append("};")
        out.append("const CsEncodeTable kCsEncode_%s = {kEncCodes_%s, kEncBytes_%s, %d};"
                   % (name, name, name, len(pairs)))
        out.append("")
    write("cs_tables_sbcs.cpp", out)


# ---------------------------------------------------------------------------------------------
# Case mapping: the simple mappings of Unicode 5.0.
#
# Python's unicodedata carries a newer version and exposes the full mappings (str.upper/lower);
# the simple mapping of a character is its full mapping when that is one character.  Where the full
# mapping has several characters, the simple uppercase is the titlecase form when that is a single
# character (the Greek letters with ypogegrammeni), and the simple lowercase is the first character
# (only U+0130, whose simple lowercase is U+0069); otherwise there is none.
#
# Characters and mappings newer than 5.0 are left out.  Python also carries the data of Unicode 3.2
# (unicodedata.ucd_3_2_0), so every character assigned there is old enough.  A cased character that
# 3.2 lacks must appear in exactly one of the two lists below, else the generator stops: ADDED_4_TO_5
# (assigned in Unicode 4.0, 4.1 or 5.0, kept) or ADDED_AFTER_5 (assigned in 5.1 or later, left out).
# A mapping is left out when either side is left out, which also drops the mappings that later
# versions gave to older characters (U+0250 -> U+2C6F, U+10D0 -> U+1C90, U+13A0 -> U+AB70, ...).
ROWS = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x1D, 0x1E, 0x1F, 0x21, 0x24, 0x2C, 0x2D, 0xFF]

ADDED_4_TO_5 = [
    (0x0221, 0x0221), (0x0234, 0x0236),           # 4.0 Latin
    (0x0237, 0x0241),                             # 4.1 Latin (U+023A-U+0241 with mappings)
    (0x0242, 0x024F),                             # 5.0 Latin
    (0x037B, 0x037D),                             # 5.0 Greek small reversed lunate sigmas
    (0x03F7, 0x03FB),                             # 4.0 Greek (sho, san)
    (0x03FC, 0x03FF),                             # 4.1 Greek
    (0x04C5, 0x04C6), (0x04C9, 0x04CA), (0x04CD, 0x04CE),  # 3.2 or 4.0 Cyrillic
    (0x04CF, 0x04CF), (0x04FA, 0x04FF),           # 5.0 Cyrillic
    (0x04F6, 0x04F7),                             # 4.1 Cyrillic
    (0x0500, 0x050F),                             # 3.2/4.0 Cyrillic supplement
    (0x0510, 0x0513),                             # 5.0 Cyrillic supplement
    (0x10F7, 0x10FA),                             # 3.2/4.1 Georgian letters
    (0x1D7D, 0x1D7D),                             # 5.0 Latin small p with stroke
    (0x2132, 0x2132), (0x214E, 0x214E),           # 5.0 turned F
    (0x2183, 0x2184),                             # 5.0 reversed C (U+2183 4.0... mapped in 5.0)
    (0x2C00, 0x2C2E), (0x2C30, 0x2C5E),           # 4.1 Glagolitic
    (0x2C60, 0x2C6C),                             # 5.0 Latin Extended-C
    (0x2C74, 0x2C77),                             # 5.0 Latin Extended-C
    (0x2C80, 0x2CE4), (0x2CE5, 0x2CEA),           # 4.1 Coptic
    (0x2D00, 0x2D25),                             # 4.1 Georgian small letters (nuskhuri)
]
ADDED_AFTER_5 = [
    (0x0370, 0x0377), (0x037F, 0x037F), (0x03CF, 0x03CF),  # 5.1, 7.0 Greek
    (0x0514, 0x0523),                             # 5.1 Cyrillic supplement
    (0x0524, 0x0525), (0x0526, 0x0527), (0x0528, 0x052F),  # 5.2, 6.0, 7.0
    (0x10C7, 0x10C7), (0x10CD, 0x10CD),           # 6.1 Georgian capitals
    (0x10FD, 0x10FF),                             # 6.1 Georgian letters
    (0x13A0, 0x13FD),                             # Cherokee pairs (8.0)
    (0x1C80, 0x1C88), (0x1C90, 0x1CBF),           # 9.0 Cyrillic Extended-C, 11.0 Georgian Mtavruli
    (0x1D79, 0x1D79), (0x1D8E, 0x1D8E),           # their uppercase forms are 5.1 and 12.0
    (0x1E9E, 0x1E9E), (0x1EFA, 0x1EFF),           # 5.1 Latin
    (0x2C2F, 0x2C2F), (0x2C5F, 0x2C5F),           # 14.0 Glagolitic
    (0x2C6D, 0x2C73), (0x2C78, 0x2C7D), (0x2C7E, 0x2C7F),  # 5.1, 5.2
    (0x2CEB, 0x2CEE), (0x2CF2, 0x2CF3),           # 5.1, 6.1 Coptic
    (0x2D27, 0x2D27), (0x2D2D, 0x2D2D),           # 6.1 Georgian small letters
    (0xA640, 0xA7FF),                             # Cyrillic Extended-B, Latin Extended-D (5.1+)
    (0xAB30, 0xAB6F), (0xAB70, 0xABBF),           # Latin Extended-E, Cherokee small letters (8.0)
]


def in_ranges(cp, ranges):
    return any(a <= cp <= b for a, b in ranges)


def simple_upper(c):
    u = chr(c).upper()
    if len(u) == 1:
        return ord(u)
    t = chr(c).title()
    return ord(t) if len(t) == 1 else c


def simple_lower(c):
    low = chr(c).lower()
    return ord(low[0]) if low else c


def old_enough(cp):
    if cp < 0x80:
        return True
    try:
        old = unicodedata.ucd_3_2_0.category(chr(cp)) != "Cn"
    except ValueError:
        old = False
    if old and not in_ranges(cp, ADDED_AFTER_5):
        return True
    if in_ranges(cp, ADDED_AFTER_5):
        return False
    if in_ranges(cp, ADDED_4_TO_5):
        return True
    return None  # unclassified


def case_rows():
    uppers, lowers = {}, {}
    unclassified = []
    for row in ROWS:
        up = list(range(row << 8, (row << 8) + 256))
        lo = list(up)
        for c in range(row << 8, (row << 8) + 256):
            if 0xD800 <= c <= 0xDFFF:
                continue
            u, l = simple_upper(c), simple_lower(c)
            for target, table in ((u, up), (l, lo)):
                if target == c:
                    continue
                if target > 0xFFFF:
                    continue
                a, b = old_enough(c), old_enough(target)
                if a is None:
                    unclassified.append(c)
                    continue
                if b is None:
                    unclassified.append(target)
                    continue
                if a and b:
                    table[c & 0xFF] = target
        uppers[row], lowers[row] = up, lo
    if unclassified:
        sys.exit("gen_charsets: classify these characters by age: "
                 + " ".join("U+%04X" % c for c in sorted(set(unclassified))))
    # Georgian: capitals lower-case to U+2D00..; the small letters of U+2D00.. only upper-case.
    for c in range(0x1000, 0x1100):
        uppers[0x10][c & 0xFF] = c
    for c in range(0x2D00, 0x2E00):
        lowers[0x2D][c & 0xFF] = c
    return uppers, lowers


def gen_case():
    uppers, lowers = case_rows()
    out = [HEADER, '#include "foundation/charsets/cs_tables.h"', ""]
    out.append("// Rows of the Basic Multilingual Plane that hold cased characters, by high byte.")
    out.append("const uint8_t kCsCaseRowIndex[256] = {")
    idx = [255] * 256
    for i, r in enumerate(ROWS):
        idx[r] = i
    for i in range(0, 256, 16):
        out.append("    " + ", ".join(str(v) for v in idx[i:i + 16]) + ",")
    out.append("};")
    out.append("")
    out.append("const uint16_t kCsCaseUpper[%d][256] = {" % len(ROWS))
    for r in ROWS:
        out.append("  {  // U+%02Xxx" % r)
        emit_rows(out, uppers[r])
        out.append("  },")
    out.append("};")
    out.append("")
    out.append("const uint16_t kCsCaseLower[%d][256] = {" % len(ROWS))
    for r in ROWS:
        out.append("  {  // U+%02Xxx" % r)
        emit_rows(out, lowers[r])
        out.append("  },")
    out.append("};")
    write("cs_tables_case.cpp", out)



# Direct conversions inside the single-byte groups: every byte becomes the byte of the same
# character in the other charset, by the published tables (C1 bytes included), or is dropped
# (0x100).  Byte 0x00 is dropped by the directions that NUL_DROPPED lists and copied by the others.
GROUP_DIRECTIONS = [
    # (name, from codec, to codec)
    ("iso8859_4_to_win1257", "iso8859_4", "cp1257"),
    ("win1257_to_iso8859_4", "cp1257", "iso8859_4"),
    ("iso8859_2_to_win1250", "iso8859_2", "cp1250"),
    ("win1250_to_iso8859_2", "cp1250", "iso8859_2"),
    ("iso8859_5_to_win1251", "iso8859_5", "cp1251"),
    ("win1251_to_iso8859_5", "cp1251", "iso8859_5"),
    ("iso8859_5_to_koi8r", "iso8859_5", "koi8_r"),
    ("koi8r_to_iso8859_5", "koi8_r", "iso8859_5"),
    ("win1251_to_koi8r", "cp1251", "koi8_r"),
    ("koi8r_to_win1251", "koi8_r", "cp1251"),
    ("iso8859_7_to_win1253", "iso8859_7", "cp1253"),
    ("win1253_to_iso8859_7", "cp1253", "iso8859_7"),
    ("iso8859_6_to_win1256", "iso8859_6", "cp1256"),
    ("win1256_to_iso8859_6", "cp1256", "iso8859_6"),
    ("viscii_to_win1258", "VISCII", "cp1258"),
    ("win1258_to_viscii", "cp1258", "VISCII"),
]
NUL_DROPPED = {"win1257_to_iso8859_4", "iso8859_5_to_win1251", "win1251_to_iso8859_5", "win1251_to_koi8r",
               "iso8859_2_to_win1250", "win1250_to_iso8859_2", "iso8859_7_to_win1253", "win1253_to_iso8859_7",
               "iso8859_6_to_win1256", "win1256_to_iso8859_6"}


def full_decode(codec):
    if codec == "VISCII":
        return iconv_full("VISCII")
    t = list(range(0x80)) + python_table(codec)
    return t


def gen_groups():
    out = [HEADER, '#include "foundation/charsets/cs_tables.h"', ""]
    for name, a, b in GROUP_DIRECTIONS:
        src, dst = full_decode(a), full_decode(b)
        rev = {}
        for byte, cp in enumerate(dst):
            if byte == 0 or cp:
                rev.setdefault(cp, byte)
        vals = []
        for byte, cp in enumerate(src):
            if byte == 0:
                vals.append(0x100 if name in NUL_DROPPED else 0)
            elif cp and cp in rev:
                vals.append(rev[cp])
            else:
                vals.append(0x100)
        emit_u16(out, "const uint16_t kCsGroup_%s[256]" % name, vals)
    write("cs_tables_groups.cpp", out)


# ---------------------------------------------------------------------------------------------

HEADER = "// Generated by tools/gen_charsets.py; do not edit."


def emit_rows(out, vals):
    for i in range(0, len(vals), 16):
        out.append("    " + ", ".join("0x%04X" % v for v in vals[i:i + 16]) + ",")


def emit_u16(out, decl, vals):
    out.append(decl + " = {")
    emit_rows(out, vals)
    out.append("};")
    out.append("")


def write(name, lines):
    with open(os.path.join(OUT, name), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    gen_names()
    gen_sbcs()
    gen_case()
    gen_groups()
