#!/usr/bin/env python3
"""The sample widgets as the player shows them, pixel for pixel: each good sample opened headless in
a fresh data folder with every font taken from the tests' fixed-metric font file, its screenshot
compared with its golden picture in shell/tests/data/goldens. The clock's face holds the time, which
is compared elsewhere (widget_install_test.py): its inside is left out here. The feed sample needs a
server and is compared in widget_network_test.py. The table sample is also shown after a tap on its
button.

Usage: widget_goldens_test.py PROGRAM SAMPLES_DIR
With TOBREL_UPDATE_GOLDENS=1 the screenshots are written as the new goldens instead."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

from golden_pictures import check_golden, make_font

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def screenshot(name, folder, font, after_ms=1500, extra=()):
    """The player's screen after_ms into a run of the sample in a fresh data folder (None: without
    --after-ms, as soon as the player takes it)."""
    home = os.path.join(folder, name)
    os.makedirs(home)
    shot = os.path.join(folder, name + ".png")
    env = dict(os.environ, TOBREL_HOME=home, TOBREL_FONT_FILE=font)
    env.pop("DISPLAY", None)
    when = ["--after-ms", str(after_ms)] if after_ms is not None else []
    run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot] + when + ["--exit-after-shot",
                          "--answer", "yes"] + list(extra) + [os.path.join(SAMPLES, name + ".wgt")], env=env,
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("%s: status %d\n%s" % (name, run.returncode, run.stderr))
    return Image.open(shot).convert("RGB")


class WidgetGoldens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tobrel_goldens_")
        cls.font = make_font(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def test_samples_equal_their_goldens(self):
        for name in ("hello", "clock", "prefs", "table"):
            with self.subTest(sample=name):
                check_golden(self, name, screenshot(name, self.folder, self.font))

    def test_the_first_shot_waits_for_the_whole_page(self):
        """Without --after-ms the screenshot comes once the start page has loaded, been laid out and
        painted whole: the hello sample with all its text, as in its golden."""
        folder = os.path.join(self.folder, "first")
        os.makedirs(folder)
        check_golden(self, "hello", screenshot("hello", folder, self.font, after_ms=None))

    def test_a_tap_on_the_table_button_greets(self):
        """The table sample's button, tapped through an input script, runs its onclick: the answer
        cell greets the field's value; the tap leaves the window where it was."""
        folder = os.path.join(self.folder, "click")
        os.makedirs(folder)
        script = os.path.join(folder, "input.txt")
        with open(script, "w") as f:
            f.write("wait 300\ndown 127 105\nup 127 105\nwait 300\n")
        image = screenshot("table", folder, self.font, after_ms=1800, extra=("--input", script))
        check_golden(self, "table_click", image)


if __name__ == "__main__":
    unittest.main()
