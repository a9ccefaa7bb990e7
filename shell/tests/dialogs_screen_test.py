#!/usr/bin/env python3
"""The shell's dialogs reached through the desktop's menus by an input script, each screen equal to
its golden over the tests' fixed font: Menu > Options > About shows the about dialog with the version
text, Menu > Options > Settings the General page, and Operation > Property over the hello sample its
twelve rows.
Usage: dialogs_screen_test.py TOBREL SAMPLES_DIR [--update]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FONT = os.path.join(HERE, "..", "..", "tools", "make_test_font.py")


def keys(*codes):
    return "wait 500\n" + "".join("wait 150\nkey %d\n" % c for c in codes)


# Name, input script, the sample to open (or None).
CASES = (
    ("about", keys(113, 38, 38, 38, 39, 38, 13), None),
    ("settings_general", keys(113, 38, 38, 38, 39, 13), None),
    ("property", keys(112, 40, 40, 40, 13), "hello.wgt"),
)


def main():
    program, samples = sys.argv[1], sys.argv[2]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        font = os.path.join(tmp, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", MAKE_FONT, font], check=True)
        for name, script, sample in CASES:
            home = tempfile.mkdtemp(dir=tmp)
            out = os.path.join(tmp, name + ".png")
            path = os.path.join(tmp, name + ".input")
            with open(path, "w") as f:
                f.write(script)
            command = [program, "--headless", "--answer", "yes", "--input", path, "--screenshot", out,
                       "--after-ms", "3000", "--exit-after-shot"]
            if sample is not None:
                command.append(os.path.join(samples, sample))
            env = dict(os.environ, TOBREL_HOME=home, TOBREL_FONT_FILE=font)
            run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                print("%s: exit %d\n%s" % (name, run.returncode, run.stderr))
                failed = 1
                continue
            image = Image.open(out).convert("RGBA")
            golden_path = os.path.join(HERE, "data", "goldens", "dialog_" + name + ".png")
            if "--update" in sys.argv or os.environ.get("TOBREL_UPDATE_GOLDENS") == "1":
                image.save(golden_path)
                continue
            golden = Image.open(golden_path).convert("RGBA")
            if golden.size != image.size or golden.tobytes() != image.tobytes():
                diff = sum(1 for a, b in zip(golden.getdata(), image.getdata()) if a != b)
                print("%s: %d pixels differ from %s" % (name, diff, golden_path))
                failed = 1
    if not failed:
        print("dialog screens: equal to the goldens")
    return failed


if __name__ == "__main__":
    sys.exit(main())
