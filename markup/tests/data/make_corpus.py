#!/usr/bin/env python3
"""Writes the generated part of the markup scanner's corpus: a few hundred KB of XML and HTML with
every quoting, references, comments, CDATA sections, doctypes with internal subsets, raw-text
elements, CR LF and lone CR line ends. Deterministic: the same files on every run.

    make_corpus.py OUTPUT_FOLDER
"""
import os
import random
import sys

LINE_ENDS = ["\n", "\r\n", "\r"]


def words(rnd, n):
    return " ".join(rnd.choice(["alpha", "beta", "gamma", "delta", "x", "y2", "long-word", "w_3"]) for _ in range(n))


def value(rnd):
    return rnd.choice(["", "1", "two words", "a&amp;b", "&#65;", "x>y", "it's", "say \"hi\"", words(rnd, 3)])


def quoted(rnd, text):
    if '"' in text:
        return "'" + text + "'"
    if "'" in text:
        return '"' + text + '"'
    return rnd.choice(['"', "'"]).join(["", text, ""])


def xml_attrs(rnd):
    out = []
    for i in range(rnd.randrange(0, 5)):
        out.append("%sa%d%s=%s" % (rnd.choice(["", " ", "\n  "]), i, rnd.choice(["", " "]), quoted(rnd, value(rnd))))
    return "".join(" " + a.lstrip(" ") if not a.startswith("\n") else a for a in out)


def xml_content(rnd, depth):
    parts = []
    for _ in range(rnd.randrange(1, 8)):
        kind = rnd.randrange(9)
        end = rnd.choice(LINE_ENDS)
        if kind == 0 and depth < 6:
            name = rnd.choice(["item", "x:part", "n.a-m_e", "row"])
            inner = xml_content(rnd, depth + 1)
            if inner and rnd.randrange(3):
                parts.append("<%s%s>%s</%s%s>" % (name, xml_attrs(rnd), inner, name, rnd.choice(["", " "])))
            else:
                parts.append("<%s%s%s/>" % (name, xml_attrs(rnd), rnd.choice(["", " "])))
        elif kind == 1:
            parts.append(words(rnd, rnd.randrange(1, 12)) + end)
        elif kind == 2:
            parts.append(rnd.choice(["&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#169;", "&#xA9;", "&#X1F600;", "&ent;"]))
        elif kind == 3:
            parts.append("<!--%s-->" % (words(rnd, 4) + end + "<not-a-tag> & -"))
        elif kind == 4:
            parts.append("<![CDATA[%s]]>" % ("<b>" + words(rnd, 3) + end + "]]" + " & </b>"))
        elif kind == 5:
            parts.append("<?target %s?>" % words(rnd, 2))
        elif kind == 6:
            parts.append(end * rnd.randrange(1, 3))
        elif kind == 7:
            parts.append("   \t" + end)
        else:
            parts.append(words(rnd, 2) + "]" + end)
    return "".join(parts)


def xml_document(rnd):
    end = rnd.choice(LINE_ENDS)
    head = '<?xml version="1.0" encoding="UTF-8"?>' + end
    head += "<!DOCTYPE root [" + end + '  <!ENTITY ent "entity [text]">' + end
    head += "  <!ELEMENT root ANY>" + end + "  <!ATTLIST item a0 CDATA #IMPLIED>" + end + "]>" + end
    return head + "<root>" + xml_content(rnd, 0) + "</root>" + end


def html_attrs(rnd):
    out = []
    for _ in range(rnd.randrange(0, 5)):
        name = rnd.choice(["class", "ID", "href", "style", "data-x", "checked", "onclick"])
        form = rnd.randrange(4)
        if form == 0:
            out.append(name)
        elif form == 1:
            out.append("%s=%s" % (name, rnd.choice(["plain", "a/b", "1", "x&amp;y"])))
        else:
            out.append("%s = %s" % (name, quoted(rnd, value(rnd))))
    return "".join(" " + a for a in out)


def html_content(rnd, depth):
    parts = []
    for _ in range(rnd.randrange(1, 9)):
        kind = rnd.randrange(11)
        end = rnd.choice(LINE_ENDS)
        if kind == 0 and depth < 6:
            name = rnd.choice(["div", "P", "span", "td", "Li", "a"])
            parts.append("<%s%s>%s</%s>" % (name, html_attrs(rnd), html_content(rnd, depth + 1), name))
        elif kind == 1:
            parts.append(words(rnd, rnd.randrange(1, 12)) + end)
        elif kind == 2:
            parts.append(rnd.choice(["&amp;", "&nbsp", "&copy ", "&#160;", "&#xA0", "& ", "&unknown;", "3 < 4 ", "5 > 4"]))
        elif kind == 3:
            parts.append("<!--%s-->" % (words(rnd, 3) + " -- " + end))
        elif kind == 4:
            parts.append("<script>if (a<b && c>d) x = '</p>';%s<!-- hidden -->%s</SCRIPT>" % (end, end))
        elif kind == 5:
            parts.append("<style>p > a { content: \"&amp;\" }</style>")
        elif kind == 6:
            parts.append("<title>T &amp; <b>x</b></title>")
        elif kind == 7:
            parts.append("<textarea name=t>%s<br>&lt;</textarea>" % words(rnd, 2))
        elif kind == 8:
            parts.append("<br/><img src=a.png alt=''><input disabled/>")
        elif kind == 9:
            parts.append("<xmp><b>raw</b>&amp;</xmp>")
        else:
            parts.append(end)
    return "".join(parts)


def html_document(rnd):
    end = rnd.choice(LINE_ENDS)
    head = '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">' + end
    return head + "<html><body>" + html_content(rnd, 0) + "</body></html>" + end


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(4121)
    for name, make in (("generated.xml", xml_document), ("generated.html", html_document)):
        documents = []
        size = 0
        while size < 150000:
            text = make(rnd)
            documents.append(text)
            size += len(text)
        # One file of many documents is still one token stream for the scanner.
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as f:
            f.write("".join(documents))


if __name__ == "__main__":
    main()
