"""Prints the resources a page names, as the look-ahead scanner asks for them: one line per image,
style sheet and script, in document order, resolved against the base known at that point (the
page's URL until the first base href), from the tree python3-html5lib builds. The tests run without a frame, whose media would
apply: only sheets for all media count.

    python3 look_ahead_urls.py FILE PAGE-URL
"""
import sys
import urllib.parse

import html5lib

SCRIPT_TYPES = {"text/javascript", "application/javascript", "text/ecmascript", "application/ecmascript",
                "application/x-javascript", "application/x-ecmascript", "text/x-javascript", "text/x-ecmascript",
                "text/jscript", "text/livescript", "text/javascript1.0", "text/javascript1.1",
                "text/javascript1.2", "text/javascript1.3", "text/javascript1.4", "text/javascript1.5"}


def tokens(value):
    return value.lower().split()


def main():
    with open(sys.argv[1], "rb") as f:
        tree = html5lib.parse(f.read(), namespaceHTMLElements=False)
    base, based = sys.argv[2], False
    for element in tree.iter():
        tag, get = element.tag, element.get
        if not isinstance(tag, str):
            continue
        found = None
        if tag == "base" and get("href") is not None and not based:
            base, based = urllib.parse.urljoin(base, get("href").strip()), True
        elif tag == "img" or (tag == "input" and (get("type") or "").lower() == "image"):
            found = ("image", get("src"))
        elif tag == "link" and get("href") is not None:
            rel = tokens(get("rel") or "")
            kind = (get("type") or "text/css").split(";")[0].strip().lower()
            media = tokens((get("media") or "all").replace(",", " "))
            if "stylesheet" in rel and "alternate" not in rel and kind == "text/css" and "all" in media:
                found = ("sheet", get("href"))
        elif tag == "script" and get("src") is not None:
            kind = (get("type") or "").split(";")[0].strip().lower()
            language = (get("language") or "").lower()
            if kind in SCRIPT_TYPES or (not kind and (not language or language.startswith("javascript"))):
                found = ("script", get("src"))
        if found and found[1] and found[1].strip():
            print(found[0], urllib.parse.urljoin(base, found[1].strip()))


main()
