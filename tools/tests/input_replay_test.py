#!/usr/bin/env python3
"""Host input played into a page in a real frame (input_replay) gives the expected DOM events.

For each paint/tests/data/input_replay/NAME.html: NAME.txt is the input script, NAME.log the
lines input_replay prints (one per DOM event processed), NAME.args (optional) its options. Pages
named nav_* run with --navigation (key navigation with its virtual pointer on a held clock, a nav
line after each script line). The logs follow the UI Events order of
mousedown, mouseup and click and HTML 4.01's label rules, with this engine's own choices: a click
reaches only the element both pressed and released, the host's click alone (nothing pressed)
reaches nothing, and a host double click goes to the element pressed last.

input_replay_test.py INPUT_REPLAY SOURCE_DIR [--update]
"""
import glob
import os
import subprocess
import sys
import tempfile


def main():
    tool, source = sys.argv[1], sys.argv[2]
    update = "--update" in sys.argv[3:]
    pages = sorted(glob.glob(os.path.join(source, "paint/tests/data/input_replay/*.html")))
    if not pages:
        print("no pages")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, TOBREL_HOME=home)
        for page in pages:
            stem = page[: -len(".html")]
            # NAME.args, when there, holds input_replay's options for the page.
            options = []
            if os.path.exists(stem + ".args"):
                with open(stem + ".args") as f:
                    options = f.read().split()
            name = os.path.basename(stem)
            flags = ["--navigation"] if name.startswith("nav_") else []
            result = subprocess.run([tool, *options, *flags, page, stem + ".txt"], capture_output=True, text=True,
                                    env=env, timeout=120)
            if result.returncode != 0:
                print(f"{name}: exit {result.returncode}\n{result.stderr}")
                failed += 1
                continue
            if update:
                with open(stem + ".log", "w") as out:
                    out.write(result.stdout)
                continue
            with open(stem + ".log") as f:
                want = f.read()
            if result.stdout != want:
                print(f"{name}: got\n{result.stdout}wanted\n{want}")
                failed += 1
            else:
                print(f"{name}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
