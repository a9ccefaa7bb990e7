#!/usr/bin/env python3
"""The player with no widget shows the desktop of its UI mode and the soft-key bar: by default the
widget desktop (its background over the whole screen down to the dock bar, the task bar hidden), with
UiMode 0 the normal desktop below the task bar. With F2 pressed from an input script the "Menu" pop-up
is open above the bar, its items greyed by the desktop's rules. Each screen equals its golden over
the tests' fixed font, outside the status icons (the host's power supply and network).
Usage: desktop_screen_test.py TOBREL [--update]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

from first_run_test import SETTINGS_KEY, number, write_store
from golden_pictures import differences, status_strip

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FONT = os.path.join(HERE, "..", "..", "tools", "make_test_font.py")
# Name, settings, input script, screenshot time (the script counts from when the player takes
# input, which a loaded machine reaches late).
CASES = (("desktop", {}, None, 800), ("desktop_menu", {}, "wait 100\nkey 113\n", 2000),
         ("desktop_normal", {"UiMode": number(0)}, None, 800))


def main():
    program = sys.argv[1]
    failed = 0
    shots = {}
    with tempfile.TemporaryDirectory() as tmp:
        font = os.path.join(tmp, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", MAKE_FONT, font], check=True)
        for name, settings, script, after_ms in CASES:
            home = tempfile.mkdtemp(dir=tmp)
            if settings:
                write_store(os.path.join(home, "registry.dat"), {SETTINGS_KEY: settings})
            out = os.path.join(tmp, name + ".png")
            command = [program, "--headless", "--screenshot", out, "--after-ms", str(after_ms), "--exit-after-shot"]
            if script is not None:
                path = os.path.join(tmp, name + ".input")
                with open(path, "w") as f:
                    f.write(script)
                command[2:2] = ["--input", path]
            env = dict(os.environ, TOBREL_HOME=home, TOBREL_FONT_FILE=font)
            run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                print("%s: exit %d\n%s" % (name, run.returncode, run.stderr))
                failed = 1
                continue
            image = Image.open(out).convert("RGBA")
            shots[name] = image
            golden_path = os.path.join(HERE, "data", name + ".png")
            if "--update" in sys.argv:
                image.save(golden_path)
                continue
            count, box = differences(image, Image.open(golden_path).convert("RGBA"), [status_strip(image.size)])
            if count != 0:
                print("%s: %d pixels differ from %s, within %s" % (name, count, golden_path, box))
                failed = 1

    def same(a, b):
        return differences(shots[a], shots[b], [status_strip(shots[a].size)])[0] == 0

    if len(shots) == len(CASES):
        if same("desktop", "desktop_menu"):
            print("F2 changed nothing on the screen")
            failed = 1
        if same("desktop", "desktop_normal"):
            print("UiMode 0 and 1 show the same screen")
            failed = 1
    if not failed:
        print("desktop screens: equal to the goldens")
    return failed


if __name__ == "__main__":
    sys.exit(main())
