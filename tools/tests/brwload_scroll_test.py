#!/usr/bin/env python3
"""Load-time positioning in a real browser frame: `brwload --scroll-position` loads pages with an
address fragment and prints where the view settled. A fragment naming a block or an inline anchor
below a 1000 px block scrolls there (chromium's scrollY for the same pages at 240x320), one naming
nothing or an element inside a fixed box leaves the view at the top.

Usage: brwload_scroll_test.py BRWLOAD
"""
import os
import subprocess
import sys
import tempfile

PAGES = {
    "block.html": '<body style="margin:0"><div style="height:1000px"></div><p id=f style="margin:0">x</p>'
                  '<div style="height:2000px"></div>',
    "inline.html": '<body style="margin:0"><div style="height:1000px"></div><p style="margin:0">'
                   '<a name=n>x</a></p><div style="height:2000px"></div>',
    "fixed.html": '<body style="margin:0"><div style="position:fixed;top:500px"><p id=f>x</p></div>'
                  '<div style="height:3000px"></div>',
}
CASES = [
    ("block.html", "#f", "scroll 0 1000"),
    ("block.html", "#none", "scroll 0 0"),
    ("block.html", "", "scroll 0 0"),
    ("inline.html", "#n", "scroll 0 1000"),
    ("fixed.html", "#f", "scroll 0 0"),
]


def main():
    brwload = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, text in PAGES.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text + "\n")
        for name, fragment, expected in CASES:
            url = "file://" + os.path.join(folder, name) + fragment
            run = subprocess.run([brwload, "--scroll-position", url], capture_output=True, text=True, timeout=120)
            lines = [line for line in run.stdout.splitlines() if line.startswith("scroll ")]
            if run.returncode != 0 or lines != [expected]:
                failures.append(f"{name}{fragment}: {lines} (exit {run.returncode}), expected {expected}\n"
                                f"{run.stderr[-2000:]}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} fragments settled where expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
