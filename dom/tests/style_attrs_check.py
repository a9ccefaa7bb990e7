#!/usr/bin/python3
"""The style attributes that scripts wrote through element.style, read by tinycss2.

Runs pagerun on the style object page and parses every style attribute of the document it prints
with tinycss2's declaration-list parser: each must read without errors, and give the same
declarations (names, value tokens and importance) as the engine wrote them, in order. The engine
writes "name: value; " for each declaration, so splitting its own text must agree with tinycss2.
usage: style_attrs_check.py PAGERUN PAGE.html
"""
import html
import re
import subprocess
import sys

import tinycss2


# What the page writes that needs quoting, as tinycss2 must read it back (tinycss2 writes every
# string with double quotes).
EXPECTED = {
    "content": '"say \'hi\'; color: red"',
    "background-image": 'url("file:///a%20b).png")',
    "font-family": '"Times New Roman", serif',
}


def split_declarations(text):
    """The engine's "name: value; " pieces, split outside strings and brackets."""
    parts, start, depth, quote, i = [], 0, 0, None, 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == ";" and depth == 0:
            parts.append(text[start:i])
            start = i + 1
        i += 1
    parts.append(text[start:])
    return parts


def engine_declarations(text):
    out = []
    for part in split_declarations(text):
        part = part.strip()
        if not part:
            continue
        name, _, value = part.partition(": ")
        important = value.endswith(" !important")
        if important:
            value = value[: -len(" !important")]
        # Compared as tokens: tinycss2 writes every string with double quotes.
        out.append((name, tinycss2.serialize(tinycss2.parse_component_value_list(value.strip())), important))
    return out


def reference_declarations(text):
    out = []
    for node in tinycss2.parse_declaration_list(text, skip_whitespace=True, skip_comments=True):
        if node.type == "error":
            raise ValueError("tinycss2: %s in %r" % (node.message, text))
        out.append((node.lower_name, tinycss2.serialize(node.value).strip(), node.important))
    return out


def main():
    pagerun, page = sys.argv[1], sys.argv[2]
    run = subprocess.run([pagerun, "--fake-clock", page], capture_output=True, text=True, check=True)
    document = run.stdout.split("#document", 1)[1]
    attrs = [html.unescape(m) for m in re.findall(r' style="([^"]*)"', document)]
    written = [a for a in attrs if a.endswith("; ")]
    if len(written) < 2:
        print("too few written style attributes: %r" % attrs)
        return 1
    failures = 0
    seen = {}
    for text in written:
        try:
            ours, theirs = engine_declarations(text), reference_declarations(text)
        except ValueError as error:
            print(error)
            failures += 1
            continue
        for name, value, _ in theirs:
            seen[name] = value
        if ours != theirs:
            print("differs: %r\n  engine:  %r\n  tinycss2: %r" % (text, ours, theirs))
            failures += 1
    for name, value in EXPECTED.items():
        if seen.get(name) != value:
            print("%s reads %r, not %r" % (name, seen.get(name), value))
            failures += 1
    print("%d style attributes, %d differ" % (len(written), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
