#!/usr/bin/env python3
"""Prints the border box of every element with an id, as a real browser lays the page out, in the
form `layout_dump --elements` prints ours: "#id x y width height", one a line in document order,
whole pixels (rounded).

The page is opened by chromium-headless-shell at the given viewport size, with every element's font
replaced by the tests' fixed-metric font (so that text measures as it does in our layout tests) and
relative addresses resolved against the page's own folder. Scripts of the page run; the boxes are
read once the page has loaded, the fonts are ready and every object with data has had its load or
error event (the browser may fire the page's load before an object's data has failed and its
fallback content been shown).

With --screenshot OUT.png the browser's picture of the page at that viewport size (the same font,
no probe script) is written instead.

Usage: browser_boxes.py [--width W] [--height H] [--font FILE.ttf] [--browser PATH] [--screenshot OUT.png] FILE.html
The font defaults to one written by tools/make_test_font.py into a scratch folder.
Exit status: 0 done, 1 the browser failed or printed no boxes, 2 bad arguments.
"""
import argparse
import html
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

PROBE = """<style>
@font-face { font-family: "TobrelProbeFont"; src: url("%(font)s"); }
* { font-family: "TobrelProbeFont" !important; }
</style>
<script>
var __tobrelLoaded = false, __tobrelSettled = [], __tobrelRead = false;
function __tobrelSettle(e) {
  if (e.target && e.target.tagName == "OBJECT") __tobrelSettled.push(e.target);
  __tobrelTry();
}
document.addEventListener("load", __tobrelSettle, true);
document.addEventListener("error", __tobrelSettle, true);
function __tobrelTry() {
  if (!__tobrelLoaded || __tobrelRead) return;
  var objects = document.querySelectorAll("object[data]");
  for (var i = 0; i < objects.length; i++)
    if (__tobrelSettled.indexOf(objects[i]) < 0) return;
  __tobrelRead = true;
  var lines = [];
  var all = document.querySelectorAll("[id]");
  for (var i = 0; i < all.length; i++) {
    var r = all[i].getBoundingClientRect();
    lines.push("#" + all[i].id + " " + Math.round(r.left + window.scrollX) + " " +
               Math.round(r.top + window.scrollY) + " " + Math.round(r.width) + " " + Math.round(r.height));
  }
  var pre = document.createElement("pre");
  pre.id = "__tobrel_boxes";
  pre.textContent = lines.join("\\n");
  document.documentElement.appendChild(pre);
}
window.addEventListener("load", function () {
  document.fonts.ready.then(function () {
    __tobrelLoaded = true;
    __tobrelTry();
  });
});
</script>
"""


def inject(page, probe, base):
    """The page with a base address and the probe at the start of its head (or of the document,
    after its doctype, so that the page keeps its rendering mode)."""
    head = '<base href="%s">' % html.escape(base, quote=True) + probe
    match = re.search(r"<head(\s[^>]*)?>", page, re.IGNORECASE)
    if match:
        return page[:match.end()] + head + page[match.end():]
    match = re.search(r"<html(\s[^>]*)?>", page, re.IGNORECASE)
    if match:
        return page[:match.end()] + "<head>" + head + "</head>" + page[match.end():]
    match = re.match(r"\s*(<!--.*?-->\s*)*<!DOCTYPE[^>]*>", page, re.IGNORECASE | re.DOTALL)
    at = match.end() if match else 0
    return page[:at] + "<head>" + head + "</head>" + page[at:]


def run_browser(path, width, height, font, browser, probe, output):
    """The browser run over the page with the probe (its font put in) in its head; output is the
    browser's output argument (--dump-dom, --screenshot=FILE)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        page = f.read()
    base = "file://" + os.path.dirname(os.path.abspath(path)) + "/"
    with tempfile.TemporaryDirectory() as scratch:
        probed = os.path.join(scratch, "page.html")
        with open(probed, "w", encoding="utf-8") as f:
            f.write(inject(page, probe % {"font": "file://" + os.path.abspath(font)}, base))
        return subprocess.run([browser, "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                               "--hide-scrollbars", "--window-size=%d,%d" % (width, height),
                               "--virtual-time-budget=5000", output, "file://" + probed],
                              capture_output=True, text=True, timeout=120)


def boxes(path, width, height, font, browser):
    run = run_browser(path, width, height, font, browser, PROBE, "--dump-dom")
    match = re.search(r'<pre id="__tobrel_boxes">(.*?)</pre>', run.stdout, re.DOTALL)
    if run.returncode != 0 or not match:
        sys.stderr.write("browser_boxes: the browser gave no boxes (status %d)\n%s" % (run.returncode, run.stderr))
        return None
    return html.unescape(match.group(1))


def screenshot(path, width, height, font, browser, out):
    """The browser's picture of the page with the test font (and no probe script), written to out;
    False when it failed."""
    style = PROBE[:PROBE.index("<script>")]
    run = run_browser(path, width, height, font, browser, style, "--screenshot=" + os.path.abspath(out))
    if run.returncode != 0 or not os.path.exists(out):
        sys.stderr.write("browser_boxes: the browser gave no picture (status %d)\n%s" % (run.returncode, run.stderr))
        return False
    return True


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("--width", type=int, default=240)
    parser.add_argument("--height", type=int, default=320)
    parser.add_argument("--font")
    parser.add_argument("--browser", default="chromium-headless-shell")
    parser.add_argument("--screenshot")
    parser.add_argument("file")
    args = parser.parse_args()
    if args.width <= 0 or args.height <= 0:
        parser.error("the size must be positive")
    with tempfile.TemporaryDirectory() as scratch:
        font = args.font
        if not font:
            font = os.path.join(scratch, "fixed.ttf")
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_test_font.py"), font], check=True)
        if args.screenshot:
            return 0 if screenshot(args.file, args.width, args.height, font, args.browser, args.screenshot) else 1
        text = boxes(args.file, args.width, args.height, font, args.browser)
    if text is None:
        return 1
    if text:
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
