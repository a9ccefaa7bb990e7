#!/usr/bin/env python3
"""Pages of growing size in the player beside chromium-headless-shell, in one run.

Each page is generated: paragraphs, lists, tables and floats (left and right floats of a few sizes,
each beside a paragraph) of 100, 200, 400, 800 and 1,600 KB, a mixed page
of 1,000 KB, and the DOM script (a page whose script makes N elements with createElement and
appendChild, then reads getElementsByTagName and the innerHTML of a 2,000-row table) at N = 1k, 2k,
4k, 8k and 16k, and alone at 10k. The DOM script is bench/data/dom_appends.html (its script makes
APPENDS elements, the number of its line `var APPENDS = 10000;`, which this driver replaces).

For the player: the time from starting `tobrel --headless --screenshot SHOT --after-ms MS
--exit-after-shot PACKAGE` to its exit, the screenshot written (the page made a widget package and
installed in a fresh data folder by an earlier run, so the figure is opening an installed widget).
On the headless player's idle clock the screenshot's milliseconds pass only while the player waits
with nothing to do, so the shot is the first paint of the page once its load, scripts and layout are
complete; the line the player prints once the widget's start page is on the screen whole (loaded, laid
out and painted) is timed too ("first").
For chromium-headless-shell: the time from its start to its exit after writing a screenshot of the
same page at 240 x 320. The two take turns, page by page; the figures are medians.

Printed: each time, the ratio ours/chromium, and for each series the growth of each time per
doubling of the size (2.0 is linear, 4.0 square).

Usage: page_scale.py TOBREL [RUNS] [--only SERIES,...] [--browser PROGRAM]
  (a Release build's player; RUNS default 3; SERIES of paragraphs, lists, tables, floats, mixed, dom)"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

SIZES_KB = (100, 200, 400, 800, 1600)
DOM_COUNTS = (1000, 2000, 4000, 8000, 16000)
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris").split()
HERE = os.path.dirname(os.path.abspath(__file__))
DOM_PAGE = os.path.join(HERE, "data", "dom_appends.html")


def sentence(i, words):
    return " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(words))


def wrap(body, title):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n<body>\n%s</body></html>\n"
            % (title, body))


def fill(kb, piece):
    """Pieces piece(i) appended until the text reaches kb kilobytes."""
    parts, size, i = [], 0, 0
    while size < kb * 1024:
        text = piece(i)
        parts.append(text)
        size += len(text)
        i += 1
    return "".join(parts)


def paragraphs(kb):
    return wrap(fill(kb, lambda i: "<p>%s.</p>\n" % sentence(i, 12 + i % 9)), "paragraphs")


def lists(kb):
    def piece(i):
        items = "".join("<li>%s</li>" % sentence(i * 8 + k, 3 + k % 4) for k in range(8))
        return ("<ul>%s</ul>\n" if i % 2 == 0 else "<ol>%s</ol>\n") % items
    return wrap(fill(kb, piece), "lists")


def tables(kb):
    def piece(i):
        rows = "".join("<tr><td>%d</td><td>%s</td><td>%s</td></tr>" % (i * 20 + r, sentence(i + r, 2), sentence(r, 3))
                       for r in range(20))
        return "<table border=\"1\"><tr><th>n</th><th>name</th><th>text</th></tr>%s</table>\n" % rows
    return wrap(fill(kb, piece), "tables")


def floats(kb):
    def piece(i):
        side = "left" if i % 2 == 0 else "right"
        return ("<div style=\"float:%s;width:%dpx;height:%dpx;margin:2px;background:#cde\">%d</div>"
                "<p>%s.</p>\n" % (side, 30 + i % 5 * 10, 12 + i % 4 * 8, i, sentence(i, 8 + i % 7)))
    return wrap(fill(kb, piece), "floats")


def mixed(kb):
    def piece(i):
        kind = i % 4
        if kind == 0:
            return "<h2>Part %d</h2>\n<p>%s <b>%s</b> %s.</p>\n" % (i, sentence(i, 10), sentence(i + 1, 2), sentence(i, 8))
        if kind == 1:
            return "<ul>%s</ul>\n" % "".join("<li>%s</li>" % sentence(i + k, 4) for k in range(6))
        if kind == 2:
            return "<table><tr>%s</tr><tr>%s</tr></table>\n" % (
                "".join("<td>%s</td>" % sentence(i + k, 2) for k in range(4)),
                "".join("<td>%d</td>" % (i * 4 + k) for k in range(4)))
        return "<div><p>%s <i>%s</i>.</p><p>%s.</p></div>\n" % (sentence(i, 9), sentence(i, 3), sentence(i + 2, 14))
    return wrap(fill(kb, piece), "mixed")


def dom_script(count):
    """The DOM script page (bench/data/dom_appends.html) with its count set to N."""
    with open(DOM_PAGE) as f:
        return f.read().replace("var APPENDS = 10000;", "var APPENDS = %d;" % count, 1)


def series(only):
    out = []
    makers = (("paragraphs", paragraphs), ("lists", lists), ("tables", tables), ("floats", floats))
    for name, make in makers:
        if name in only:
            out.append((name, [("%s %d KB" % (name, kb), kb, make(kb)) for kb in SIZES_KB]))
    if "mixed" in only:
        out.append(("mixed", [("mixed 1000 KB", 1000, mixed(1000))]))
    if "dom" in only:
        out.append(("dom", [("dom %dk" % (n // 1000), n, dom_script(n)) for n in DOM_COUNTS]))
        out.append(("dom10k", [("dom 10k", 10000, dom_script(10000))]))
    return out


def package(html, folder, name):
    """A widget package of the page at the device's size; its path."""
    path = os.path.join(folder, name + ".wgt")
    config = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\" "
              "id=\"http://tobrel.example/bench/%s\" version=\"1.0\" width=\"240\" height=\"320\">\n"
              "  <name>%s</name>\n  <access network=\"false\"/>\n</widget>\n" % (name, name))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("config.xml", config)
        z.writestr("index.html", html)
    return path


def wait_bounded(process, start, timeout):
    """(status, seconds from start, whether it was killed late). The wait blocks in the system
    rather than polling (Popen.wait with a timeout polls at up to 50 ms, which would round every
    time up to that step); a timer kills a process that takes longer than timeout seconds."""
    late = threading.Event()

    def kill():
        late.set()
        process.kill()

    timer = threading.Timer(timeout, kill)
    timer.start()
    status = process.wait()
    seconds = time.perf_counter() - start
    timer.cancel()
    return status, seconds, late.is_set()


def player_run(program, pkg, home, shot, after_ms, timeout):
    """Seconds to the first flush of a widget window and to the exit after the screenshot; None for
    the second when the run took longer than timeout seconds (the player is then killed)."""
    env = dict(os.environ, TOBREL_HOME=home)
    env.pop("DISPLAY", None)
    if os.path.exists(shot):
        os.remove(shot)
    start = time.perf_counter()
    process = subprocess.Popen([program, "--headless", "--answer", "yes", "--screenshot", shot, "--after-ms",
                                str(after_ms), "--exit-after-shot", pkg], env=env, stderr=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, text=True, bufsize=1)
    first = [None]

    def read():
        for line in iter(process.stderr.readline, ""):
            if first[0] is None and "a widget window painted" in line:
                first[0] = time.perf_counter() - start

    reader = threading.Thread(target=read)
    reader.start()
    status, seconds, late = wait_bounded(process, start, timeout)
    reader.join()
    if late:
        return first[0], None
    if status != 0 or not os.path.exists(shot):
        raise RuntimeError("the player wrote no screenshot of %s (status %d)" % (pkg, status))
    return first[0], seconds


def chromium_run(browser, page, shot, timeout):
    """Seconds to chromium's exit after its screenshot."""
    if os.path.exists(shot):
        os.remove(shot)
    command = [browser]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command += ["--disable-gpu", "--hide-scrollbars", "--window-size=240,320", "--screenshot=" + shot,
                "file://" + page]
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, seconds, late = wait_bounded(process, start, timeout)
    if late:
        raise RuntimeError("chromium took more than %g s over %s" % (timeout, page))
    if not os.path.exists(shot):
        raise RuntimeError("chromium wrote no screenshot of " + page)
    return seconds


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tobrel")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--only", default="paragraphs,lists,tables,floats,mixed,dom")
    parser.add_argument("--browser", default="chromium-headless-shell")
    parser.add_argument("--after-ms", type=int, default=10000,
                        help="the screenshot's time on the player's idle clock (default 10000)")
    parser.add_argument("--timeout", type=float, default=60,
                        help="seconds one run of the player may take; a slower page ends its series (default 60)")
    args = parser.parse_args()
    browser = shutil.which(args.browser)
    work = tempfile.mkdtemp(prefix="page_scale_")
    try:
        print("%-18s %10s %10s %12s %8s %10s %10s" % ("page", "first ms", "ours ms", "chromium ms", "ratio",
                                                       "ours x2", "chrom x2"), flush=True)
        for name, pages in series(set(args.only.split(","))):
            previous = None
            for label, size, html in pages:
                slug = label.replace(" ", "_")
                page = os.path.join(work, slug + ".html")
                with open(page, "w") as f:
                    f.write(html)
                pkg = package(html, work, slug)
                home = os.path.join(work, slug + "_home")
                os.makedirs(home)
                shot = os.path.join(work, slug + ".png")
                # The first run installs the package.
                _, installed = player_run(args.tobrel, pkg, home, shot, args.after_ms, args.timeout)
                ours, firsts, theirs = [], [], []
                for _ in range(args.runs if installed is not None else 0):
                    first, seconds = player_run(args.tobrel, pkg, home, shot, args.after_ms, args.timeout)
                    if seconds is None:
                        ours = []
                        break
                    ours.append(seconds)
                    firsts.append(first if first is not None else float("nan"))
                    if browser:
                        theirs.append(chromium_run(browser, page, os.path.join(work, slug + "_chromium.png"),
                                                   args.timeout * 10))
                shutil.rmtree(home, True)
                if not ours:
                    print("%-18s %10s %10s  (one run took more than %g s: the series ends here)" % (
                        label, "-", ">%d" % (args.timeout * 1000), args.timeout), flush=True)
                    break
                our_ms = median(ours) * 1000
                first_ms = median(firsts) * 1000
                their_ms = median(theirs) * 1000 if theirs else None
                growth = ""
                if previous is not None:
                    steps = math.log2(size / previous[0])
                    growth = "%10.2f" % ((our_ms / previous[1]) ** (1.0 / steps))
                    if their_ms is not None and previous[2] is not None:
                        growth += " %10.2f" % ((their_ms / previous[2]) ** (1.0 / steps))
                print("%-18s %10.1f %10.1f %12s %8s %s" % (
                    label, first_ms, our_ms, "%.1f" % their_ms if their_ms is not None else "-",
                    "%.3f" % (our_ms / their_ms) if their_ms else "-", growth), flush=True)
                previous = (size, our_ms, their_ms)
        print("(medians of %d runs; first: the player's page on the screen whole; x2: the growth of the "
              "time per doubling of the size, 2.0 linear, 4.0 square)" % args.runs)
        if not browser:
            print("(%s is not installed: no reference times)" % args.browser)
    finally:
        shutil.rmtree(work, True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
