#!/usr/bin/python3
"""Prints python3-html5lib's tree of each file in html_dump's form ("| <html>", two spaces a level,
attributes sorted one per line below their element, text quoted, comments as "<!-- text -->"),
each after a line "#document PATH".

Usage: html5lib_dump.py FILE...
"""

import sys

import html5lib


def dump(node, depth, out):
    for child in node.childNodes:
        pad = "| " + "  " * depth
        if child.nodeType == child.DOCUMENT_TYPE_NODE:
            out.append(pad + "<!DOCTYPE %s>" % (child.name or ""))
        elif child.nodeType == child.ELEMENT_NODE:
            out.append(pad + "<%s>" % child.tagName)
            for name, value in sorted(child.attributes.items()):
                out.append("| " + "  " * (depth + 1) + '%s="%s"' % (name, value))
            dump(child, depth + 1, out)
        elif child.nodeType == child.TEXT_NODE:
            out.append(pad + '"%s"' % child.data)
        elif child.nodeType == child.COMMENT_NODE:
            out.append(pad + "<!-- %s -->" % child.data)


def main(paths):
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        document = html5lib.parse(data, treebuilder="dom", namespaceHTMLElements=False, transport_encoding="utf-8")
        out = []
        dump(document, 0, out)
        sys.stdout.write("#document %s\n%s\n" % (path, "\n".join(out)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
