#!/usr/bin/python3
"""Prints, for each style sheet file, the (selector, property) pairs that python3-tinycss2 keeps
after error recovery, one "selector<TAB>property" line each, sorted, after a line "#sheet PATH".
Colour properties keep a declaration only when tinycss2's colour parser takes its value.

Usage: tinycss2_pairs.py SHEET...
"""

import sys

import tinycss2
import tinycss2.color3

COLOUR_PROPERTIES = {"color", "background-color"}


def pairs(text):
    out = set()
    for rule in tinycss2.parse_stylesheet(text, skip_comments=True, skip_whitespace=True):
        if rule.type != "qualified-rule":
            continue
        selectors = [s.strip() for s in tinycss2.serialize(rule.prelude).split(",")]
        for declaration in tinycss2.parse_declaration_list(rule.content, skip_comments=True, skip_whitespace=True):
            if declaration.type != "declaration":
                continue
            value = [t for t in declaration.value if t.type not in ("whitespace", "comment")]
            if declaration.lower_name in COLOUR_PROPERTIES:
                if len(value) != 1 or tinycss2.color3.parse_color(value[0]) is None:
                    continue
            for selector in selectors:
                out.add("%s\t%s" % (selector, declaration.lower_name))
    return sorted(out)


def main(paths):
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        sys.stdout.write("#sheet %s\n" % path)
        for line in pairs(text):
            sys.stdout.write(line + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
