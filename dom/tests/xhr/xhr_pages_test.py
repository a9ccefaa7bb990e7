#!/usr/bin/env python3
"""XMLHttpRequest pages run by pagerun against real servers on 127.0.0.1.

Two request servers (xhr_server.py, each waited for by its "ready PORT" line) serve data/: the
pages' own origin and another one. pages/NAME.html is run with --base http://127.0.0.1:PORT/NAME.html
(with "--dead" in NAME.args, the base names a port where nothing listens; with "--file" it is a file:
address, which has no origin; its other words are more arguments of pagerun, @ANSWERS@ naming
NAME.answers); @PORT@ and @OTHER@ in
the page and its expectation stand for the two ports. What the page prints before "#document" must
be NAME.expected, also when every block moves at each allocation (--move-all), and the requests the server logged during the run must match NAME.requests when
there is one: in order, each with its method, path and body, the headers of "has" present exactly
(names compared with their case, so that lower-case names are seen), those of "not" absent (a value
"*" for any value).

Then the response document against python3-lxml: xml_walk.html prints every node of a response's
document (element names, attributes in order, text), and the same walk over lxml's tree of the same
bytes must give the same lines.

With --failing, the page failing.html runs once with every allocation after the browser's start
failing in turn: each run ends cleanly (no crash, nothing left on the engine heap).

Usage: xhr_pages_test.py PAGERUN [--failing]
"""
import concurrent.futures
import json
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
DATA = os.path.join(HERE, "data")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class RequestServer:
    def __init__(self, directory, name):
        self.log = os.path.join(directory, name + ".log")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "xhr_server.py"), DATA, self.log, "600"],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "ready":
            raise RuntimeError("the request server did not start")
        self.port = int(line[1])

    def entries(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_page(pagerun, path, base, extra=()):
    p = subprocess.run([pagerun, "--base", base] + list(extra) + [path], capture_output=True, text=True, timeout=120)
    out = p.stdout.split("#document\n")[0]
    return p.returncode, out, p.stderr


def header_problems(entry, want):
    problems = []
    for key in ("method", "path", "body"):
        if key in want and entry.get(key) != want[key]:
            problems.append("%s %r, not %r" % (key, entry.get(key), want[key]))
    headers = entry.get("headers", [])
    for name, value in want.get("has", []):
        if [name, value] not in headers:
            problems.append("no header %s: %s in %r" % (name, value, headers))
    for name, value in want.get("not", []):
        for n, v in headers:
            if n.lower() == name.lower() and (value == "*" or v == value):
                problems.append("header %s: %s was sent" % (n, v))
    return problems


def check_pages(pagerun, directory, own, other):
    failures = 0
    dead = free_port()
    for name in sorted(f[:-5] for f in os.listdir(PAGES) if f.endswith(".html")):
        if name in ("xml_walk", "failing"):
            continue
        stem = os.path.join(PAGES, name)
        args = open(stem + ".args").read().split() if os.path.exists(stem + ".args") else []
        port = dead if "--dead" in args else own.port

        def fill(text):
            return text.replace("@PORT@", str(port)).replace("@OTHER@", str(other.port))

        page = os.path.join(directory, name + ".html")
        open(page, "w").write(fill(open(stem + ".html").read()))
        before = len(own.entries())
        base = ("file:///%s.html" % name) if "--file" in args else "http://127.0.0.1:%d/%s.html" % (port, name)
        extra = [fill(a.replace("@ANSWERS@", stem + ".answers")) for a in args if a not in ("--dead", "--file")]
        code, out, err = run_page(pagerun, page, base, extra)
        expected = fill(open(stem + ".expected").read())
        problems = []
        if code != 0:
            problems.append("exit %d: %s" % (code, err))
        if out != expected:
            problems.append("printed:\n%s\nexpected:\n%s" % (out, expected))
        # The same run with every block moving at each allocation.
        moved_code, moved, moved_err = run_page(pagerun, page, base, extra + ["--move-all"])
        if moved_code != 0 or moved != expected:
            problems.append("with --move-all (exit %d %s) printed:\n%s" % (moved_code, moved_err, moved))
        if os.path.exists(stem + ".requests"):
            wanted = json.load(open(stem + ".requests"))
            # Both runs asked the same.
            seen = own.entries()[before:]
            if len(seen) == 2 * len(wanted):
                wanted = wanted * 2
            if len(seen) != len(wanted):
                problems.append("%d requests logged, not %d: %r" % (len(seen), len(wanted), seen))
            for entry, want in zip(seen, wanted):
                problems += header_problems(entry, want)
        if other.entries():
            problems.append("the other origin was asked: %r" % other.entries())
        if problems:
            failures += 1
            print("FAIL %s: %s" % (name, "\n".join(problems)))
        else:
            print("ok   %s" % name)
    return failures


def lxml_walk(path):
    from lxml import etree

    lines = []

    def name_of(element):
        local = etree.QName(element).localname
        return (element.prefix + ":" + local) if element.prefix else local

    def text(t):
        if t:
            lines.append("T " + t.replace("\n", "\\n"))

    def walk(element):
        attrs = []
        for key, value in element.attrib.items():
            q = etree.QName(key)
            prefix = None
            if q.namespace:
                prefix = next((p for p, u in element.nsmap.items() if u == q.namespace and p), None)
            attrs.append(("%s:%s" % (prefix, q.localname) if prefix else q.localname) + "=" + value)
        for prefix, uri in element.nsmap.items():
            parent = element.getparent()
            if parent is None or parent.nsmap.get(prefix) != uri:
                attrs.append(("xmlns:" + prefix if prefix else "xmlns") + "=" + uri)
        lines.append("E " + name_of(element) + " " + " ".join(sorted(attrs)))
        text(element.text)
        for child in element:
            walk(child)
            text(child.tail)
        lines.append("/E " + name_of(element))

    walk(etree.parse(path).getroot())
    return lines


def check_lxml(pagerun, directory, own):
    code, out, err = run_page(pagerun, os.path.join(PAGES, "xml_walk.html"),
                              "http://127.0.0.1:%d/xml_walk.html" % own.port)
    got = [line[5:] for line in out.splitlines() if line.startswith("log: ")]
    want = lxml_walk(os.path.join(DATA, "walk.xml"))
    if code != 0 or got != want:
        print("FAIL the response document against lxml (exit %d) %s" % (code, err))
        for a, b in zip(got + [""] * len(want), want + [""] * len(got)):
            if a != b:
                print("  page: %r\n  lxml: %r" % (a, b))
                break
        return 1
    print("ok   the response document against lxml (%d lines)" % len(want))
    return 0


def check_failing(pagerun, own):
    path = os.path.join(PAGES, "failing.html")
    base = "http://127.0.0.1:%d/failing.html" % own.port
    counted = subprocess.run([pagerun, "--count-allocs", "--base", base, path], capture_output=True, text=True,
                             timeout=120)
    marker = counted.stderr.find("pagerun: ")
    if counted.returncode != 0 or marker < 0 or "log: done" not in counted.stdout:
        print("FAIL the counted run: %s%s" % (counted.stdout, counted.stderr))
        return 1
    total = int(counted.stderr[marker + 9:].split()[0])

    def one(n):
        try:
            p = subprocess.run([pagerun, "--fail-at", str(n), "--base", base, path], capture_output=True, text=True,
                               timeout=60)
        except subprocess.TimeoutExpired:
            return "allocation %d: the run did not end" % n
        # 0 run, 1 the page could not be loaded; 3 the heap was damaged or blocks were left.
        if p.returncode not in (0, 1) or "pagerun: the" in p.stderr:
            return "allocation %d: exit %d %s" % (n, p.returncode, p.stderr[-400:])
        return None

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        problems = [r for r in pool.map(one, range(1, total + 1)) if r]
    if problems:
        print("FAIL %d of %d failing allocations:\n%s" % (len(problems), total, "\n".join(problems[:10])))
        return 1
    print("ok   every one of %d allocations failing in turn" % total)
    return 0


def main():
    pagerun = sys.argv[1]
    failing = "--failing" in sys.argv[2:]
    with tempfile.TemporaryDirectory() as directory:
        own = RequestServer(directory, "own")
        other = RequestServer(directory, "other")
        try:
            if failing:
                failures = check_failing(pagerun, own)
            else:
                failures = check_pages(pagerun, directory, own, other)
                failures += check_lxml(pagerun, directory, own)
        finally:
            own.stop()
            other.stop()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
