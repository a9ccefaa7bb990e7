#!/usr/bin/env python3
"""Builds constant keyword tables (descriptor, string pool, rows, bucket heads) from .kw files.

Input format, one table per file:

    # comment lines and blank lines are ignored
    table   ColorNames        # C++ name stem: kColorNamesRows, KW_TABLE_ColorNames, ...
    hash    folded            # folded (ASCII case folded) or plain
    buckets 128               # bucket count; a power of two gives the mask count - 1
    row     KwColorRow 16     # C++ row type and its size in bytes (KeywordRow alone is 12)
    fields  color             # names of the value fields, in row order (none for KeywordRow)
    order   sorted            # sorted: rows in byte order of their names; as-is: file order
    ---
    aliceblue 0xFFF0F8FF      # one row per line: the name, then one value per field

Ids are the row indexes. Names may not contain white space.

    gen_keywords.py --header OUT.h --source OUT.cpp [--include HEADER] [--check] FILE.kw...

Arguments may come from a file, one per line: gen_keywords.py @tools/keywords/foundation.args
(run from the repository root) regenerates the foundation's tables.

With --check nothing is written; the exit status is 1 when an output differs from what is on disk.
"""

import argparse
import os
import sys

HASH_MOD = 516595003
END = 32767


def str_hash(data: bytes, fold: bool) -> int:
    h = 0
    for c in data:
        if fold and 0x41 <= c <= 0x5A:
            c += 0x20
        h = (h + ((h ^ (h >> 1)) + c * 314159)) & 0xFFFFFFFF
        if h >= HASH_MOD:
            h %= HASH_MOD
    return h


class Table:
    def __init__(self, path):
        self.path = path
        self.name = None
        self.fold = True
        self.buckets = 0
        self.row_type = "KeywordRow"
        self.row_size = 12
        self.fields = []
        self.order = "as-is"
        self.rows = []  # (name bytes, [values])
        self._parse()

    def _parse(self):
        in_rows = False
        with open(self.path, encoding="utf-8") as f:
            for lineno, line in enumerate(f, 1):
                text = line.split("#", 1)[0].strip() if not in_rows else line.strip()
                if in_rows and text.startswith("#"):
                    continue
                if not text:
                    continue
                parts = text.split()
                if not in_rows:
                    key = parts[0]
                    if key == "---":
                        in_rows = True
                    elif key == "table":
                        self.name = parts[1]
                    elif key == "hash":
                        if parts[1] not in ("folded", "plain"):
                            self._fail(lineno, "hash must be folded or plain")
                        self.fold = parts[1] == "folded"
                    elif key == "buckets":
                        self.buckets = int(parts[1], 0)
                    elif key == "row":
                        self.row_type = parts[1]
                        self.row_size = int(parts[2], 0)
                    elif key == "fields":
                        self.fields = parts[1:]
                    elif key == "order":
                        self.order = parts[1]
                    else:
                        self._fail(lineno, "unknown key " + key)
                    continue
                if len(parts) != 1 + len(self.fields):
                    self._fail(lineno, "expected a name and %d values" % len(self.fields))
                self.rows.append((parts[0].encode("utf-8"), parts[1:]))
        if not self.name or not (1 <= self.buckets <= 32767):
            self._fail(0, "a table name and a bucket count of 1 to 32767 are required")
        if self.order == "sorted":
            self.rows.sort(key=lambda r: r[0])
        if len(self.rows) >= END:
            self._fail(0, "too many rows")

    def _fail(self, lineno, message):
        sys.exit("%s:%d: %s" % (self.path, lineno, message))

    def build(self):
        """Returns (pool bytes, rows [(offset, hash16, next, id, length, values)], bucket heads)."""
        mask = self.buckets - 1 if self.buckets & (self.buckets - 1) == 0 else 0
        pool = bytearray()
        built = []
        for index, (name, values) in enumerate(self.rows):
            h = str_hash(name, self.fold)
            built.append([len(pool), h & 0xFFFF, END, index, len(name), values, h])
            pool += name
        heads = [END] * self.buckets
        # Chain every row into its bucket; rows keep their order inside a chain.
        tails = {}
        for row in built:
            h = row[6]
            b = (h & mask) if mask else (h % self.buckets)
            if heads[b] == END:
                heads[b] = row[3]
            else:
                built[tails[b]][2] = row[3]
            tails[b] = row[3]
        return bytes(pool), built, heads, mask


def c_string(data: bytes) -> str:
    out = []
    for c in data:
        if c in (0x22, 0x5C):
            out.append("\\" + chr(c))
        elif 0x20 <= c < 0x7F and c != 0x3F:  # "?" escaped to avoid trigraphs
            out.append(chr(c))
        else:
            out.append("\\%03o" % c)
    return '"' + "".join(out) + '"'


def generate(tables, include, header_name):
    banner = "// Generated by tools/gen_keywords.py; do not edit. Sources:\n" + "".join(
        "//   %s\n" % os.path.relpath(t.path).replace(os.sep, "/") for t in tables)
    h = [banner, "#pragma once\n\n", '#include "%s"\n\n' % include]
    s = [banner, '#include "%s"\n\n' % header_name]
    for t in tables:
        pool, rows, heads, mask = t.build()
        stem = t.name
        h.append("extern const KeywordDescriptor k%sDescriptor;\n" % stem)
        h.append("extern const char k%sPool[];\n" % stem)
        h.append("extern const %s k%sRows[%d];\n" % (t.row_type, stem, len(rows)))
        h.append("extern const int16_t k%sBuckets[%d];\n" % (stem, t.buckets))
        h.append("extern const KeywordTable KW_TABLE_%s;\n" % stem)
        h.append("constexpr int32_t k%sRowCount = %d;\n\n" % (stem, len(rows)))

        s.append("static_assert(sizeof(%s) == %d, \"row size of %s\");\n" % (t.row_type, t.row_size, stem))
        s.append("const KeywordDescriptor k%sDescriptor = {%d, %d, %d, 0};\n" %
                 (stem, t.row_size, t.buckets, mask))
        s.append("const char k%sPool[] =\n" % stem)
        # The pool in lines of about 72 bytes.
        for i in range(0, max(len(pool), 1), 72):
            s.append("    %s\n" % c_string(pool[i:i + 72]))
        s.append("    ;\n")
        s.append("const %s k%sRows[%d] = {\n" % (t.row_type, stem, len(rows)))
        for offset, h16, nxt, rid, length, values, _ in rows:
            name = pool[offset:offset + length].decode("utf-8", "replace")
            base = "{%d, 0x%04X, %d, %d, %d}" % (offset, h16, nxt, rid, length)
            if t.fields:
                s.append("    {%s, %s},  // %s\n" % (base, ", ".join(values), name))
            else:
                s.append("    %s,  // %s\n" % (base, name))
        s.append("};\n")
        s.append("const int16_t k%sBuckets[%d] = {\n" % (stem, t.buckets))
        for i in range(0, t.buckets, 12):
            s.append("    %s,\n" % ", ".join(str(x) for x in heads[i:i + 12]))
        s.append("};\n")
        s.append("const KeywordTable KW_TABLE_%s = {&k%sDescriptor, k%sPool, k%sRows, k%sBuckets};\n\n"
                 % (stem, stem, stem, stem, stem))
    return "".join(h), "".join(s)


def main():
    ap = argparse.ArgumentParser(description="Generate constant keyword tables.",
                                 fromfile_prefix_chars="@")
    ap.add_argument("--header", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--include", default="foundation/text/keyword.h",
                    help="header declaring the row types (include path)")
    ap.add_argument("--header-include", default=None,
                    help="how the source includes the generated header (default: from --header)")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    tables = [Table(p) for p in args.inputs]
    header_include = args.header_include or args.header
    header, source = generate(tables, args.include, header_include)
    stale = False
    for path, text in ((args.header, header), (args.source, source)):
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale = True
                        print("out of date: " + path, file=sys.stderr)
            except FileNotFoundError:
                stale = True
                print("missing: " + path, file=sys.stderr)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
