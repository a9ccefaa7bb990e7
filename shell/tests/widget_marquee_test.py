#!/usr/bin/env python3
"""A marquee in a widget's start page moves in the player: two screenshots taken at different times
of a run show its red text at different places in the marquee's row, while the page around it stays.

The player writes one screenshot per run, after a given time, so the two pictures come from two runs
of the same package. Only that the text moved is compared, never where it is.

Usage: widget_marquee_test.py PROGRAM"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from PIL import Image

PROGRAM = sys.argv[1]
del sys.argv[1:2]

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/marquee" version="1.0" width="240" height="320">
  <name>marquee</name>
</widget>
"""

# One endless marquee across the page (a run of about five seconds), a block below it that stays.
PAGE = """<html><head><style>body { background: #808080; margin: 0 }
marquee { width: 240px; font-size: 32px; color: rgb(220,0,0); background: #ffffff }
#below { width: 60px; height: 30px; background: rgb(0,0,220) }</style></head>
<body><marquee scrollamount="6" scrolldelay="85">MOVE</marquee><div id="below"></div></body></html>
"""


def red(p):
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def blue(p):
    return p[2] > 150 and p[0] < 90 and p[1] < 90


class WidgetMarquee(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_marquee_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.package = os.path.join(self.home, "marquee.wgt")
        with zipfile.ZipFile(self.package, "w") as z:
            z.writestr("config.xml", CONFIG)
            z.writestr("index.html", PAGE)

    def shot(self, name, after_ms):
        home = os.path.join(self.home, name)
        os.makedirs(home)
        shot = os.path.join(self.home, name + ".png")
        env = dict(os.environ, TOBREL_HOME=home)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms),
                              "--exit-after-shot", "--answer", "yes", self.package],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("screenshot written", run.stderr)
        return Image.open(shot).convert("RGB")

    def text_columns(self, image):
        """The screen columns that hold the marquee's red text."""
        return sorted({x for x in range(image.width) for y in range(image.height) if red(image.getpixel((x, y)))})

    def blue_box(self, image):
        points = [(x, y) for x in range(image.width) for y in range(image.height) if blue(image.getpixel((x, y)))]
        self.assertTrue(points, "the block below the marquee is not on the screen")
        return (min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points),
                max(p[1] for p in points))

    def test_the_marquees_text_is_at_different_places_at_different_times(self):
        first = self.shot("early", 1500)
        second = self.shot("late", 2700)
        early, late = self.text_columns(first), self.text_columns(second)
        self.assertTrue(early, "no text of the marquee in the first picture")
        self.assertTrue(late, "no text of the marquee in the second picture")
        self.assertNotEqual(early, late, "the text stands still")
        # The page around the marquee is painted alike in both.
        self.assertEqual(self.blue_box(first), self.blue_box(second))


if __name__ == "__main__":
    unittest.main()
