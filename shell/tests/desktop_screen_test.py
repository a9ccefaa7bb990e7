#!/usr/bin/env python3
"""The player with no widget shows the desktop and its soft-key bar; with F2 pressed from an input
script the "Menu" pop-up is open above the bar, its items greyed by the desktop's rules. Both
screens equal their goldens over the tests' fixed font.
Usage: desktop_screen_test.py TOBREL [--update]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FONT = os.path.join(HERE, "..", "..", "tools", "make_test_font.py")
# Name, input script, screenshot time (the script counts from when the player takes input, which a
# loaded machine reaches late).
CASES = (("desktop", None, 800), ("desktop_menu", "wait 100\nkey 113\n", 2000))


def main():
    program = sys.argv[1]
    failed = 0
    shots = {}
    with tempfile.TemporaryDirectory() as tmp:
        font = os.path.join(tmp, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", MAKE_FONT, font], check=True)
        for name, script, after_ms in CASES:
            home = tempfile.mkdtemp(dir=tmp)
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
            shots[name] = image.tobytes()
            golden_path = os.path.join(HERE, "data", name + ".png")
            if "--update" in sys.argv:
                image.save(golden_path)
                continue
            golden = Image.open(golden_path).convert("RGBA")
            if golden.size != image.size or golden.tobytes() != image.tobytes():
                diff = sum(1 for a, b in zip(golden.getdata(), image.getdata()) if a != b)
                print("%s: %d pixels differ from %s" % (name, diff, golden_path))
                failed = 1
    if len(shots) == 2 and shots["desktop"] == shots["desktop_menu"]:
        print("F2 changed nothing on the screen")
        failed = 1
    if not failed:
        print("desktop screens: equal to the goldens")
    return failed


if __name__ == "__main__":
    sys.exit(main())
