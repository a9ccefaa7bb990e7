#!/usr/bin/env python3
"""The shell's dialogs reached through the desktop's menus by an input script, each screen equal to
its golden over the tests' fixed font: Menu > Options > About shows the about dialog with the version
text, Menu > Options > Settings the General page, and Operation > Property over the hello sample its
twelve rows. TOBREL_UPDATE_GOLDENS=1 writes the goldens.
Usage: dialogs_screen_test.py TOBREL SAMPLES_DIR"""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

from golden_pictures import check_golden, make_font

PROGRAM = SAMPLES = None


def keys(*codes):
    return "wait 500\n" + "".join("wait 150\nkey %d\n" % c for c in codes)


# Name, input script, the sample to open (or None).
CASES = (
    ("about", keys(113, 38, 38, 38, 39, 38, 13), None),
    ("settings_general", keys(113, 38, 38, 38, 39, 13), None),
    ("property", keys(112, 40, 40, 40, 13), "hello.wgt"),
)


class DialogScreens(unittest.TestCase):
    def test_each_dialog_equals_its_golden(self):
        with tempfile.TemporaryDirectory() as tmp:
            font = make_font(tmp)
            for name, script, sample in CASES:
                with self.subTest(name):
                    home = tempfile.mkdtemp(dir=tmp)
                    out = os.path.join(tmp, name + ".png")
                    path = os.path.join(tmp, name + ".input")
                    with open(path, "w") as f:
                        f.write(script)
                    command = [PROGRAM, "--headless", "--answer", "yes", "--input", path, "--screenshot", out,
                               "--after-ms", "3000", "--exit-after-shot"]
                    if sample is not None:
                        command.append(os.path.join(SAMPLES, sample))
                    env = dict(os.environ, TOBREL_HOME=home, TOBREL_FONT_FILE=font)
                    run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    check_golden(self, "dialog_" + name, Image.open(out).convert("RGB"))


if __name__ == "__main__":
    PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
