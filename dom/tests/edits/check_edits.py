#!/usr/bin/python3
# Each fixture NAME.html of this folder is a page whose last script edits its document; NAME.py makes
# the same calls through the standard library's W3C DOM (xml.dom.minidom) over the tree html5lib
# builds from the same page. pagerun runs the page (whole, fed one byte at a time, and with every
# block moving); its printed lines and the markup of its document must equal what the Python side
# prints and serialises.
#
# The pages keep clear of what the engine's legacy tree builds differently by design: tables,
# forms, misnested formatting elements, white space between block elements and after the body.
# The scripts write <, > and & as \x3c, \x3e and \x26: the engine's serialiser escapes script text.
# Deviations of the engine's DOM that its methods require, which the Python calls state through the
# helpers below:
# - removeChild, insertBefore and replaceChild of a node that is not a child give
#   HIERARCHY_REQUEST_ERR (3) where the W3C DOM gives NOT_FOUND_ERR (8): h.not_a_child;
# - getAttribute of a missing attribute gives null, where minidom gives the empty string;
# - nodeName and tagName of HTML elements are upper case.
# minidom leaves ownerElement set on an Attr that removeAttributeNode or setAttributeNode took off its
# element, where the W3C DOM clears it: those Python calls clear it themselves.
import importlib.util
import os
import subprocess
import sys
import xml.dom

import html5lib

HERE = os.path.dirname(os.path.abspath(__file__))
VOID = {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input", "isindex", "link", "meta",
        "param", "spacer", "wbr"}
RAW = {"script", "style", "xmp", "plaintext", "noscript", "textarea", "title"}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def attribute(name, value):
    if not value:
        return ' %s=""' % name
    if '"' not in value:
        return ' %s="%s"' % (name, value)
    if "'" not in value:
        return " %s='%s'" % (name, value)
    return ' %s="%s"' % (name, value.replace('"', "&quot;"))


def serialise(node, raw=False):
    if node.nodeType == node.TEXT_NODE:
        return node.data if raw else escape(node.data)
    if node.nodeType == node.COMMENT_NODE:
        return "<!--%s-->" % node.data
    if node.nodeType != node.ELEMENT_NODE:
        return "".join(serialise(c) for c in node.childNodes)
    name = node.tagName.lower()
    out = "<" + name
    for i in range(node.attributes.length):
        a = node.attributes.item(i)
        out += attribute(a.name, a.value)
    out += ">"
    if name in VOID:
        return out
    inner = "".join(serialise(c, name in RAW and name not in ("title", "textarea")) for c in node.childNodes)
    return out + inner + "</%s>" % name


class Helpers:
    @staticmethod
    def by_id(d, ident):
        def walk(n):
            for c in n.childNodes:
                if c.nodeType == c.ELEMENT_NODE:
                    if c.getAttribute("id") == ident:
                        return c
                    found = walk(c)
                    if found:
                        return found
            return None
        return walk(d)

    @staticmethod
    def body(d):
        return d.getElementsByTagName("body")[0]

    @staticmethod
    def code(call):
        """The DOM code a call raises, or 'ok'."""
        try:
            call()
            return "ok"
        except xml.dom.DOMException as e:
            return str(e.code)

    @staticmethod
    def not_a_child(call):
        """A call on a node that is not a child: the engine's code for the W3C DOM's NOT_FOUND_ERR."""
        code = Helpers.code(call)
        return "3" if code == str(xml.dom.NOT_FOUND_ERR) else code


def js_text(value):
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    return str(value)


def expected(name):
    with open(os.path.join(HERE, name + ".html"), encoding="utf-8") as f:
        page = f.read()
    document = html5lib.parse(page, treebuilder="dom")
    # html5lib's DOM builder may leave a run of text as two nodes (white space apart); a parser makes
    # one node of a run, as the engine does.
    document.normalize()
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    lines = []
    module.edit(document, lambda *values: lines.append("log: " + " ".join(js_text(v) for v in values)), Helpers)
    html = document.documentElement
    return "".join(line + "\n" for line in lines) + "#document\n" + serialise(html) + "\n"


def main():
    pagerun = sys.argv[1]
    names = sorted(f[:-5] for f in os.listdir(HERE) if f.endswith(".html"))
    failed = 0
    for name in names:
        want = expected(name)
        for feed in ([], ["--chunk", "1"], ["--move-all"]):
            run = subprocess.run([pagerun, "--fake-clock"] + feed + [os.path.join(HERE, name + ".html")],
                                 capture_output=True, text=True)
            got = run.stdout
            if run.returncode != 0 or got != want:
                failed += 1
                print("FAIL %s %s (exit %d)\n--- expected\n%s--- got\n%s%s" %
                      (name, " ".join(feed), run.returncode, want, got, run.stderr))
        # Each allocation of the run failing in turn, with every block moving: the script stops with an
        # error or runs on, the tree it leaves serialises, and nothing is left on the engine heap
        # (pagerun --fail-each forks each run from one started program and names those that did not).
        run = subprocess.run([pagerun, "--fake-clock", "--move-all", "--fail-each", os.path.join(HERE, name + ".html")],
                             capture_output=True, text=True)
        if run.returncode != 0 or ", 0 unclean\n" not in run.stdout:
            failed += 1
            print("FAIL %s failing allocations in turn (exit %d)\n%s%s" %
                  (name, run.returncode, run.stdout[-4000:], run.stderr[-400:]))
    print("%d fixtures, %d failures" % (len(names), failed))
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
