#!/usr/bin/python3
"""Compares the elements that style computation matches with cssselect on lxml's HTML tree.

    match_reference.py STYLEDUMP PAGE.html... [-- SHEET.css...]

Every selector of the pages' style elements and of the sheets is run through `styledump
--match-file` over each page; for each selector the rule store accepts, the matched elements must
be those that cssselect's HTML translator finds in lxml.html's tree of the same page. Elements are
named as styledump names them: "#id", or the tag name and its index among the elements of that name
in document order.

Differences kept by design (those selectors are left out, and listed when asked with -v):
- :link and :visited hold on every "a" element (the state word decides which), cssselect asks for href;
- :hover, :active and :focus hold here (the state word decides them), never in cssselect;
- pseudo-elements (:before, :after, :first-line, :first-letter) match their element here;
- :first-child, :last-child and :only-child never hold on the root element here;
- quirks documents compare classes and ids without case (these pages are in standards mode).

Exit status 0 when everything agrees; differences are printed.
"""
import re
import subprocess
import sys
import tempfile

import cssselect
import lxml.html
import tinycss2

KEPT = re.compile(r":(link|visited|hover|active|focus|before|after|first-line|first-letter)\b|"
                  r"(^|[\s>+~])(html)?:(first-child|last-child|only-child)")


def split_selectors(prelude):
    out, depth, quote, current = [], 0, None, ""
    for c in prelude:
        if quote:
            current += c
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            current += c
        elif c in "([":
            depth += 1
            current += c
        elif c in ")]":
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            out.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        out.append(current.strip())
    return out


def sheet_selectors(text):
    found = []

    def walk(rules):
        for rule in rules:
            if rule.type == "qualified-rule":
                found.extend(split_selectors(tinycss2.serialize(rule.prelude)))
            elif rule.type == "at-rule" and rule.lower_at_keyword == "media" and rule.content is not None:
                walk(tinycss2.parse_rule_list(rule.content, skip_comments=True, skip_whitespace=True))

    walk(tinycss2.parse_stylesheet(text, skip_comments=True, skip_whitespace=True))
    return [" ".join(s.split()) for s in found if s]


def labels(root):
    counts, names = {}, {}
    for element in root.iter():
        if not isinstance(element.tag, str):
            continue
        tag = element.tag.lower()
        index = counts.get(tag, 0)
        counts[tag] = index + 1
        ident = element.get("id")
        names[element] = "#" + ident if ident else "%s[%d]" % (tag, index)
    return names


def main(argv):
    verbose = "-v" in argv
    argv = [a for a in argv if a != "-v"]
    styledump, rest = argv[1], argv[2:]
    pages = rest[:rest.index("--")] if "--" in rest else rest
    sheets = rest[rest.index("--") + 1:] if "--" in rest else []
    selectors = []
    for path in sheets:
        with open(path, encoding="utf-8", errors="replace") as f:
            selectors += sheet_selectors(f.read())
    failures = 0
    translator = cssselect.HTMLTranslator()
    for page in pages:
        with open(page, "rb") as f:
            source = f.read()
        root = lxml.html.document_fromstring(source)
        names = labels(root)
        own = []
        for style in root.iter("style"):
            own += sheet_selectors(style.text or "")
        wanted = list(dict.fromkeys(own + selectors))
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
            listing.write("\n".join(wanted) + "\n")
        result = subprocess.run([styledump, "--match-file", listing.name, page], capture_output=True, text=True)
        if result.returncode != 0:
            print("%s: styledump exit status %d %s" % (page, result.returncode, result.stderr))
            failures += 1
            continue
        compared = 0
        for line in result.stdout.splitlines():
            selector, _, got = line.partition("\t")
            if got == "#refused":
                continue
            if KEPT.search(selector):
                if verbose:
                    print("kept apart: %s" % selector)
                continue
            try:
                xpath = translator.css_to_xpath(selector)
            except (cssselect.SelectorError, cssselect.xpath.ExpressionError):
                if verbose:
                    print("cssselect refuses: %s" % selector)
                continue
            expected = " ".join(names[e] for e in root.xpath(xpath) if e in names)
            compared += 1
            if got != expected:
                print("%s: %s\n  store:     %s\n  cssselect: %s" % (page, selector, got, expected))
                failures += 1
        if compared < 10:
            print("%s: only %d selectors compared" % (page, compared))
            failures += 1
        if verbose:
            print("%s: %d selectors compared" % (page, compared))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
