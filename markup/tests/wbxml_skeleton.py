"""Prints the skeleton of an XML file as the WBXML decoder tests print a decoded document: one line
per element start (its attribute count and "+" when it has content), per run of text and per end.
Text runs lose their leading and trailing white space, as xml2wbxml drops them.

    python3 wbxml_skeleton.py FILE
"""
import sys
import xml.etree.ElementTree as ET


def text(out, value):
    value = (value or "").strip()
    if value:
        out.append("TEXT " + value)


def walk(element, out):
    has_content = bool((element.text or "").strip()) or len(element) > 0
    out.append("TAG n=%d%s" % (len(element.attrib), " +" if has_content else ""))
    if not has_content:
        return
    text(out, element.text)
    for child in element:
        walk(child, out)
        text(out, child.tail)
    out.append("END")


def main():
    out = []
    walk(ET.parse(sys.argv[1]).getroot(), out)
    sys.stdout.write("".join(line + "\n" for line in out))


main()
