#!/usr/bin/env python3
"""wgtview over a store that wgtinstall filled: the clock fixture's start document through the
widget loader, its script file byte for byte against the package (read with Python's zipfile),
landscape.html with open flag 8 (absent from the fixture: the load fails, nothing is printed), a
path climbing out of the widget (-8) and a network URL refused by the view's group (-5); then the
view run in a real browser with --ms.

Usage: wgtview_test.py WGTVIEW WGTINSTALL
"""
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLOCK = os.path.join(ROOT, "widgetpkg", "tests", "data", "clock.wgt")


def run(args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


def main():
    wgtview, wgtinstall = sys.argv[1], sys.argv[2]
    failures = []

    def check(what, condition):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as scratch:
        store = os.path.join(scratch, "store") + "/"
        os.makedirs(store)
        code, out = run([wgtinstall, "--store", store, CLOCK])
        check("installed: " + out, code == 0 and "installed 1 unsigned" in out)
        with zipfile.ZipFile(CLOCK) as z:
            script = z.read("clock.js")
        code, out = run([wgtview, "--store", store, "--id", "1", "--path", "clock.js", "--path", "%2e%2e/config.xml",
                         "--path", "..%2fconfig.xml", "--path", "http://example.org/"])
        lines = out.splitlines()
        check("status " + str(code), code == 0)
        check("config: " + out, "config id=http://example.org/clock width=240 height=120 network=1 netaccess=1" in lines)
        check("start: " + out, "load widget://localhost/index.html -> 0 191" in lines)
        check("script: " + out, "load widget://localhost/clock.js -> 0 %d" % len(script) in lines)
        check("dot-dot: " + out, "load widget://localhost/%2e%2e/config.xml -> -8 0" in lines)
        check("dot-dot slash: " + out, "load widget://localhost/..%2fconfig.xml -> -8 0" in lines)
        check("network: " + out, "load http://example.org/ -> -5 0" in lines)
        check("document: " + out, "#document" in lines and
              '<html><head><title>Clock</title><link rel="stylesheet" href="style.css"><script src="clock.js"></script>'
              '</head><body onload="tick()"><div id="face">00:00</div> </body></html>' in lines)
        code, out = run([wgtview, "--store", store, "--id", "1", "--flags", "8"])
        check("landscape: " + out, code == 1 and "load widget://localhost/landscape.html -> -1 0" in out.splitlines()
              and "#document" not in out)
        code, out = run([wgtview, "--store", store, "--id", "7"])
        check("no such widget: " + out, code == 1)
        # In a real browser: the runtime opens the start document in the window's top frame, says the
        # view may be shown (2050) and the window's loads end; the run ends on those events, the
        # time given being only its bound.
        code, out = run([wgtview, "--store", store, "--id", "1", "--ms", "60000"])
        lines = out.splitlines()
        check("engine run: " + out, code == 0 and lines[0] == "open -> 0" and "request 2050 window" in lines and
              "event 2" in lines and lines[-1] == "document widget://localhost/index.html")
        code, out = run([wgtview, "--store", store, "--id", "1", "--flags", "8", "--ms", "60000"])
        check("engine run without landscape.html: " + out, code == 1 and "document" not in out)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
