#!/usr/bin/python3
"""Compares the rule store that cssdump prints with outside CSS libraries.

    css_reference.py CSSDUMP SHEET...

- tinycss2 (standards mode): the (selector, property) pairs that survive error recovery. Every pair
  the store holds must be one that tinycss2 keeps; the pairs tinycss2 keeps and the store drops must
  be listed below (the store drops unknown elements, pseudo-classes, properties and values).
- cssutils: whether each declaration tinycss2 keeps is valid CSS 2.1, against whether the store took
  it; the disagreements must be listed below.
- cssselect: specificity() against the priority fields of every selector both accept. The store
  counts pseudo-elements with the classes (CSS 2.1 counts them with the elements).

Exit status 0 when everything agrees; differences are printed.
"""
import re
import subprocess
import sys

import cssselect
import cssutils
import tinycss2

# Shorthands as the store expands them.
MEMBERS = {
    "background": ["background-image", "background-attachment", "background-color", "background-repeat",
                   "background-position"],
    "border": ["border-%s-%s" % (side, kind) for kind in ("width", "style", "color")
               for side in ("top", "right", "bottom", "left")],
    "font": ["font-style", "font-variant", "font-weight", "font-size", "line-height", "font-family",
             "font-stretch", "font-size-adjust"],
    "list-style": ["list-style-type", "list-style-position", "list-style-image"],
    "overflow": ["overflow-x", "overflow-y"],
    "outline": ["outline-color", "outline-style", "outline-width"],
}
for side in ("top", "right", "bottom", "left"):
    MEMBERS["border-" + side] = ["border-%s-%s" % (side, k) for k in ("width", "style", "color")]
for name in ("margin", "padding"):
    MEMBERS[name] = ["%s-%s" % (name, s) for s in ("top", "right", "bottom", "left")]
for kind in ("color", "style", "width"):
    MEMBERS["border-" + kind] = ["border-%s-%s" % (s, kind) for s in ("top", "right", "bottom", "left")]

# Declarations tinycss2 keeps that the store drops, by sheet: (selector, property as written).
DROPPED = {
    # Standards mode: unitless lengths, bare hex colours, leftover words and commas between sides.
    "quirks.css": {("body", "margin"), ("body", "padding"), ("body", "color"), ("body", "background-color"),
                   ("td", "width"), ("td", "height"), ("td", "font-size"), (".header", "color"),
                   (".header", "border"), ("div", "border-spacing"), ("div", "text-decoration"), ("p", "margin"),
                   # A hash name that starts with a digit is no id selector.
                   ("#2col", "width")},
}
# The colour table has no "grey" (nor the five other names of grey spelt so).
DROPPED["html4css1.css"] = {("pre.code .ln", "color")}
# Declarations whose CSS 2.1 validity (cssutils) differs from what the store takes.
VALIDITY = {
    # CSS 2.1 has no opacity, outline-offset or -wap- properties; the store takes them.
    "mobile.css": {("div.marquee", "display")} |
                  {("div.marquee", p) for p in ("-wap-marquee-style", "-wap-marquee-loop", "-wap-marquee-dir",
                                                "-wap-marquee-speed")} |
                  {("input.phone", p) for p in ("-wap-input-format", "-wap-input-required", "-wap-accesskey")},
    # cssutils 1.0.2 rejects the system colour ButtonFace inside background, which the store takes.
    "tables.css": {("table.data tbody tr:hover td", "background")},
    "quirks.css": {("#2col", "width")},
    "html4css1.css": {("pre.code .ln", "color")},
}

MEDIA = {"screen", "all"}


def unescape(text):
    text = re.sub(r"\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?", lambda m: chr(int(m.group(1), 16)), text)
    return re.sub(r"\\(.)", r"\1", text)


def norm_selector(text):
    s = " ".join(text.split())
    s = re.sub(r"\s*([>+])\s*", r" \1 ", s)
    s = s.replace("::", ":")
    s = re.sub(r"""\[\s*([^\]=~|^$*\s]+)\s*([~|^$*]?=)\s*["']?([^\]"']*)["']?\s*\]""", r"[\1\2\3]", s)
    s = re.sub(r"(^|[\s>+])\*(?=[.#\[:])", r"\1", s)
    return s.lower()


def top_level_split(tokens):
    parts, current = [], []
    for t in tokens:
        if t.type == "literal" and t.value == ",":
            parts.append(current)
            current = []
        else:
            current.append(t)
    parts.append(current)
    return [tinycss2.serialize(p).strip() for p in parts]


def media_matches(prelude):
    names = [p.strip().lower() for p in tinycss2.serialize(prelude).split(",")]
    return any(n in MEDIA for n in names)


def reference_declarations(rules, out):
    for rule in rules:
        if rule.type == "qualified-rule":
            selectors = top_level_split(rule.prelude)
            for decl in tinycss2.parse_declaration_list(rule.content, skip_whitespace=True, skip_comments=True):
                if decl.type != "declaration":
                    continue
                value = tinycss2.serialize(decl.value).strip()
                for sel in selectors:
                    out.append((sel, decl.lower_name, value))
        elif rule.type == "at-rule" and rule.lower_at_keyword == "media" and rule.content is not None:
            if media_matches(rule.prelude):
                reference_declarations(tinycss2.parse_rule_list(rule.content, skip_whitespace=True,
                                                                skip_comments=True), out)


def run(cssdump, args):
    return subprocess.run([cssdump] + args, check=True, capture_output=True).stdout.decode("utf-8", "replace")


def main():
    cssdump = sys.argv[1]
    failures = []
    for path in sys.argv[2:]:
        name = path.rsplit("/", 1)[-1]
        # The store's selectors with their priority words and properties; the built-in link rules
        # (priority 0) are no part of the sheet.
        ours, priorities, current = {}, {}, None
        for line in run(cssdump, [path]).splitlines():
            m = re.match(r"^  (.*) priority 0x([0-9A-F]+) ", line)
            if m:
                priority = int(m.group(2), 16)
                current = None if priority == 0 else norm_selector(m.group(1))
                if current is not None:
                    priorities[current] = priority
                    ours.setdefault(current, set())
                continue
            m = re.match(r"^    ([-a-z]+) ", line)
            if m and current is not None:
                ours[current].add(m.group(1))
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        rules = tinycss2.parse_stylesheet(text, skip_whitespace=True, skip_comments=True)
        decls = []
        reference_declarations(rules, decls)
        theirs = {}
        raw = {}
        for sel, prop, value in decls:
            theirs.setdefault(norm_selector(unescape(sel)), {})[prop] = value
            raw[norm_selector(unescape(sel))] = sel
        # Pairs the store holds must be pairs tinycss2 keeps.
        for sel, props in ours.items():
            expanded = set()
            for p in theirs.get(sel, {}):
                expanded |= set(MEMBERS.get(p, [p]))
            for p in sorted(props - expanded):
                failures.append("%s: store holds %s { %s } that tinycss2 does not" % (name, sel, p))
        # Pairs tinycss2 keeps and the store drops must be listed.
        for sel, props in theirs.items():
            for p, value in props.items():
                stored = bool(set(MEMBERS.get(p, [p])) & ours.get(sel, set()))
                listed = (sel, p) in DROPPED.get(name, set())
                if stored == listed:
                    failures.append("%s: %s { %s: %s } %s" % (name, sel, p, value,
                                                              "listed as dropped but stored" if stored else
                                                              "dropped by the store, not listed"))
                valid = cssutils.profile.validateWithProfile(p, value, [cssutils.profile.CSS_LEVEL_2])[0]
                differs = (sel, p) in VALIDITY.get(name, set())
                if (valid != stored) != differs:
                    failures.append("%s: %s { %s: %s } CSS 2.1 valid %s, stored %s" % (name, sel, p, value, valid,
                                                                                       stored))
        # Specificity of every selector both accept.
        for key, priority in priorities.items():
            sel = raw.get(key)
            if sel is None:
                continue
            try:
                parsed = cssselect.parse(sel)
            except cssselect.SelectorError:
                continue
            a, b, c = parsed[0].specificity()
            elements = len(re.findall(r"::?(before|after|first-line|first-letter)", sel))
            expected = (a, b + elements, c - elements)
            got = ((priority >> 16) & 0xFF, (priority >> 8) & 0xFF, priority & 0xFF)
            if expected != got:
                failures.append("%s: %s specificity %s, priority fields %s" % (name, sel, expected, got))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
