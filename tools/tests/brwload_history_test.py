#!/usr/bin/env python3
"""brwload --history: a window's session history over real loads.

Three data: pages and a go of -2 leave the oldest entry current; over a file: frameset, a load of
one named frame and a go of -1 reload only that frame with its former document; with --visited
two runs share the visited-URL store through one file, newest first. Each run has a data root of
its own.

Usage: brwload_history_test.py BRWLOAD
"""
import os
import subprocess
import sys
import tempfile


def run(brwload, args, folder):
    env = dict(os.environ, TOBREL_HOME=os.path.join(folder, "home"))
    result = subprocess.run([brwload, "--history"] + args, capture_output=True, text=True, timeout=120,
                            cwd=folder, env=env)
    return result.returncode, result.stdout.splitlines()


def main():
    brwload = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        code, lines = run(brwload, ["data:,a", "data:,b", "data:,c", "--go", "-2"], folder)
        if code != 0 or lines != ["history* data:,a", "history data:,b", "history data:,c"]:
            failures.append("data pages: %d %s" % (code, lines))

        pages = {
            "fs.html": '<html><frameset cols="50%,50%"><frame name="left" src="a.html">'
                       '<frame name="right" src="b1.html"></frameset></html>',
            "a.html": "<p>a</p>", "b1.html": "<p>b1</p>", "b2.html": "<p>b2</p>",
        }
        for name, text in pages.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        base = "file://" + folder + "/"
        code, lines = run(brwload, ["fs.html", "right=b2.html", "--go", "-1"], folder)
        want = ["history* " + base + "fs.html", "history " + base + "fs.html", "reloaded right " + base + "b1.html"]
        if code != 0 or lines != want:
            failures.append("frameset: %d %s" % (code, lines))
        # Without the go the frame's new document is the current entry and nothing is reloaded.
        code, lines = run(brwload, ["fs.html", "right=b2.html"], folder)
        if code != 0 or lines != ["history " + base + "fs.html", "history* " + base + "fs.html"]:
            failures.append("frameset without go: %d %s" % (code, lines))

        store = os.path.join(folder, "visited.dat")
        run(brwload, ["data:,x", "--visited", store], folder)
        code, lines = run(brwload, ["data:,y", "--visited", store], folder)
        if code != 0 or [l for l in lines if l.startswith("visited ")] != ["visited data:,y", "visited data:,x"]:
            failures.append("visited: %d %s" % (code, lines))

        code, _ = run(brwload, ["--go", "1"], folder)
        if code != 2:
            failures.append("no URL: exit %d" % code)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
