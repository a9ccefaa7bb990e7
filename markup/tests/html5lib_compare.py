#!/usr/bin/python3
"""Compares the trees that html_dump builds with python3-html5lib's for HTML documents.

Usage: html5lib_compare.py HTML_DUMP DIR...

Every *.html file of the folders is parsed by both. This system's builder is a legacy builder, not
the HTML5 algorithm, so the documents of the classes listed in BY_DESIGN are kept out of the
comparison (each is named with its class); every other document must give the same tree. White
space is compared collapsed and trimmed, and white-space-only text is left out, because the
builder drops white space after block tags; adjacent text nodes are joined (the builder keeps a
reference's text in a node of its own).

Exit status 0 when every compared document agrees and at least one was compared.
"""

import os
import re
import subprocess
import sys

import html5lib

KNOWN_REFERENCES = {"amp", "lt", "gt", "quot", "nbsp", "copy", "reg", "eacute", "auml", "ouml", "uuml"}


def element_names():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "keywords", "html_elements.kw")
    names = set()
    with open(path, encoding="ascii") as f:
        rows = f.read().split("---", 1)[1]
    for line in rows.splitlines():
        if line.strip() and not line.startswith("#"):
            names.add(line.split()[0])
    return names


ELEMENTS = element_names()
BLOCK_STARTS = re.compile(
    r"<(?:address|blockquote|center|dir|div|dl|fieldset|h[1-6]|hr|listing|menu|ol|p|plaintext|pre|ul|xmp)\b", re.I)


def stray_paragraph_end(text):
    """A </p> with no <p> open before it (a block start closes an open p)."""
    open_p = False
    for match in re.finditer(r"<(/?)([A-Za-z][A-Za-z0-9]*)", text):
        end, name = match.group(1) == "/", match.group(2).lower()
        if name == "p":
            if end and not open_p:
                return True
            open_p = not end
        elif not end and BLOCK_STARTS.match(match.group(0)):
            open_p = False
    return False


FORMATTING = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}


def misnested(text):
    """An end tag of a formatting element that is not the innermost open formatting element, or a
    formatting element left open across a block."""
    stack = []
    for match in re.finditer(r"<(/?)([A-Za-z][A-Za-z0-9]*)", text):
        end, name = match.group(1) == "/", match.group(2).lower()
        if name in FORMATTING:
            if not end:
                stack.append(name)
            elif not stack or stack[-1] != name:
                return True
            else:
                stack.pop()
        elif stack and BLOCK_STARTS.match(match.group(0)):
            return True
    return False


def text_outside_html(text):
    body = re.sub(r"<!--.*?-->|<!DOCTYPE[^>]*>", "", text, flags=re.S | re.I)
    before = re.match(r"\s*([^<\s])", body)
    explicit = re.search(r"<html\b", body, re.I)
    if explicit and before and before.start(1) < explicit.start():
        return True
    after = re.search(r"</(?:html|body)\s*>(.*)$", body, re.S | re.I)
    return bool(after and re.sub(r"<[^>]*>", "", after.group(1)).strip())


def unknown_reference(text):
    for match in re.finditer(r"&([A-Za-z][A-Za-z0-9]*)(;?)", text):
        if not match.group(2) or match.group(1) not in KNOWN_REFERENCES:
            return True
    return False


def spelled_unknown_element(text):
    for match in re.finditer(r"</?([A-Za-z][A-Za-z0-9:_-]*)", text):
        name = match.group(1)
        if name.lower() not in ELEMENTS and name != name.lower():
            return True
    return False


# The classes of documents whose trees differ by design, each with its test on the source text.
BY_DESIGN = [
    ("table content (wrappers, no foster parenting; quirks-mode p and table)",
     lambda t: re.search(r"<(?:table|tr|td|th|tbody|thead|tfoot|caption|col|colgroup)\b", t, re.I)),
    ("forms (_end-form, controls beside the form) and select content",
     lambda t: re.search(r"<(?:form|input|select|option|optgroup|textarea|button|isindex|keygen|fieldset|legend)\b",
                         t, re.I)),
    ("map scope (an area outside a map is dropped)", lambda t: re.search(r"<(?:map|area)\b", t, re.I)),
    ("second html, head and body tags (attributes merged only while the charset may change)",
     lambda t: any(len(re.findall(r"<%s\b" % name, t, re.I)) > 1 for name in ("html", "head", "body"))),
    ("q elements (the builder writes their quotation marks as text)", lambda t: re.search(r"<q\b", t, re.I)),
    ("misnested formatting elements", misnested),
    ("framesets", lambda t: re.search(r"<(?:frameset|frame|noframes)\b", t, re.I)),
    ("iframe content", lambda t: re.search(r"<iframe\b", t, re.I)),
    ("the xml element as raw text", lambda t: re.search(r"<xml\b", t, re.I)),
    ("stray end tags (</p>, </br>)", lambda t: re.search(r"</br\b", t, re.I) or stray_paragraph_end(t)),
    ("text outside html", text_outside_html),
    ("named references outside the entity table or without ';'", unknown_reference),
    ("the soft-hyphen reference (a node of its own holding a hyphen)", lambda t: re.search(r"&shy;|&#173;", t)),
    ("unterminated titles", lambda t: re.search(r"<title\b", t, re.I) and not re.search(r"</title\s*>", t, re.I)),
    ("the source spelling of unknown element names", spelled_unknown_element),
    ("scripts, which the program refuses, and their noscript content",
     lambda t: re.search(r"<(?:script|noscript)\b", t, re.I)),
    ("references in attribute values (stored as written, decoded where a value is read)",
     lambda t: re.search(r"<[A-Za-z][^>]*=\s*(?:\"[^\"]*&|'[^']*&|[^\s>\"']*&)[^>]*>", t)),
    ("XHTML, processing instructions and CDATA sections", lambda t: re.search(r"<\?|<!\[CDATA\[", t)),
]

WHITE = re.compile(r"[ \t\n\r\f]+")


def normalise(items):
    """Joins adjacent text, collapses and trims white space in text, drops empty text."""
    joined = []
    for depth, kind, value in items:
        if kind == "text" and joined and joined[-1][1] == "text" and joined[-1][0] == depth:
            joined[-1] = (depth, "text", joined[-1][2] + value)
        else:
            joined.append((depth, kind, value))
    out = []
    for depth, kind, value in joined:
        if kind == "text":
            value = WHITE.sub(" ", value).strip(" ")
            if not value:
                continue
        out.append((depth, kind, value))
    # Dropping white-space text may leave text next to text again.
    final = []
    for item in out:
        if item[1] == "text" and final and final[-1][1] == "text" and final[-1][0] == item[0]:
            final[-1] = (item[0], "text", final[-1][2] + " " + item[2])
        else:
            final.append(item)
    return final


def parse_dump(dump):
    """Items (depth, kind, value) of html_dump's tree part."""
    items = []
    tree = dump.split("#serialized\n", 1)[0]
    lines = (tree[:-1] if tree.endswith("\n") else tree).split("\n")
    entries = []
    for line in lines:
        if line.startswith("| "):
            entries.append(line[2:])
        elif entries:
            entries[-1] += "\n" + line
    for entry in entries:
        stripped = entry.lstrip(" ")
        depth = (len(entry) - len(stripped)) // 2
        if stripped.startswith('"'):
            items.append((depth, "text", stripped[1:-1]))
        elif stripped.startswith("<!-- "):
            items.append((depth, "comment", stripped[5:-4]))
        elif stripped.startswith("<!DOCTYPE"):
            items.append((depth, "doctype", stripped))
        elif stripped.startswith("<"):
            items.append((depth, "element", stripped[1:-1]))
        else:
            items.append((depth, "attribute", stripped))
    return items


def html5lib_items(data):
    document = html5lib.parse(data, treebuilder="dom", namespaceHTMLElements=False, transport_encoding="utf-8")
    items = []

    def walk(node, depth):
        for child in node.childNodes:
            if child.nodeType == child.DOCUMENT_TYPE_NODE:
                text = "<!DOCTYPE " + (child.name or "")
                if child.publicId or child.systemId:
                    text += ' "%s" "%s"' % (child.publicId or "", child.systemId or "")
                items.append((depth, "doctype", text + ">"))
            elif child.nodeType == child.ELEMENT_NODE:
                items.append((depth, "element", child.tagName))
                attributes = sorted((name, value) for name, value in child.attributes.items())
                for name, value in attributes:
                    items.append((depth + 1, "attribute", '%s="%s"' % (name, value)))
                walk(child, depth + 1)
            elif child.nodeType == child.TEXT_NODE:
                items.append((depth, "text", child.data))
            elif child.nodeType == child.COMMENT_NODE:
                items.append((depth, "comment", child.data))

    walk(document, 0)
    return items


def show(items):
    return "\n".join("| " + "  " * d + (('"%s"' % v) if k == "text" else v) for d, k, v in items)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool = argv[1]
    compared, failures = 0, []
    for folder in argv[2:]:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".html"):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            source = data.decode("utf-8", "replace")
            reasons = [label for label, test in BY_DESIGN if test(source)]
            if reasons:
                print("kept out: %s (%s)" % (path, "; ".join(reasons)))
                continue
            run = subprocess.run([tool, "--charset", "UTF-8", path], capture_output=True, timeout=120)
            compared += 1
            if run.returncode != 0:
                failures.append("%s: html_dump exited with %d: %s" % (path, run.returncode, run.stderr.decode()))
                continue
            ours = normalise(parse_dump(run.stdout.decode("utf-8", "replace")))
            theirs = normalise(html5lib_items(data))
            if ours != theirs:
                failures.append("%s differs\n--- html_dump\n%s\n--- html5lib\n%s" % (path, show(ours), show(theirs)))
    for failure in failures:
        print(failure)
    print("%d documents compared, %d differ" % (compared, len(failures)))
    return 0 if compared > 0 and not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
