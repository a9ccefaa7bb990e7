#!/usr/bin/env python3
"""Iframes in a widget's start page: a file of the package loads into the iframe's box as the start
page itself does; an iframe whose file is missing, or whose address the widget may not reach, leaves
the frame empty while the widget keeps running and paints its page (no memory notice, no close).

Usage: widget_frames_test.py PROGRAM"""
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

PAGE_GREY = (132, 130, 132)  # #808080 as the screen shows it
GREEN = (0, 162, 0)          # rgb(0,160,0) as the screen shows it

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/%s" version="1.0" width="240" height="320">
  <name>%s</name>
</widget>
"""

# The iframe's box is 200 x 100 at 10, 10 of the page.
PAGE = """<html><head><style>body { background: #808080; margin: 0 } iframe { border: 0; margin: 10px }</style></head>
<body><iframe src="%s" width="200" height="100"></iframe><p id="after">page</p></body></html>
"""
INNER = """<html><body style="margin: 0"><div style="background: rgb(0,160,0); width: 200px; height: 100px"></div></body></html>
"""


def near(pixel, colour):
    return all(abs(a - b) <= 6 for a, b in zip(pixel, colour))


class WidgetFrames(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_frames_")
        self.addCleanup(shutil.rmtree, self.home, True)

    def run_widget(self, name, members):
        package = os.path.join(self.home, name + ".wgt")
        with zipfile.ZipFile(package, "w") as z:
            z.writestr("config.xml", CONFIG % (name, name))
            for member, text in members.items():
                z.writestr(member, text)
        home = os.path.join(self.home, name)
        os.makedirs(home)
        shot = os.path.join(self.home, name + ".png")
        env = dict(os.environ, TOBREL_HOME=home)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", "500", "--exit-after-shot",
                              "--answer", "yes", package], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("memory", run.stderr)
        self.assertNotIn("closed", run.stderr)
        return Image.open(shot).convert("RGB")

    def page_top(self, image):
        """The first screen row of the page (below the widget window's title strip)."""
        for y in range(image.height):
            if near(image.getpixel((image.width - 5, y)), PAGE_GREY):
                return y
        self.fail("the page's background is not on the screen")

    def test_a_package_file_loads_into_the_iframes_box(self):
        image = self.run_widget("own_file", {"index.html": PAGE % "inner.html", "inner.html": INNER})
        top = self.page_top(image)
        green = [(x, y) for x in range(image.width) for y in range(image.height) if near(image.getpixel((x, y)), GREEN)]
        self.assertTrue(green, "the inner page's colour is nowhere")
        xs = [p[0] for p in green]
        ys = [p[1] for p in green]
        self.assertEqual((min(xs), max(xs), min(ys) - top, max(ys) - top), (10, 209, 10, 109))
        # The parent's page around the box.
        self.assertTrue(near(image.getpixel((5, top + 60)), PAGE_GREY))
        self.assertTrue(near(image.getpixel((220, top + 60)), PAGE_GREY))

    def test_a_frame_that_cannot_load_leaves_the_widget_running(self):
        cases = [
            ("missing_file", "missing.html"),              # not in the package
            ("outside", "../../etc/passwd"),               # climbs out of the widget
            ("no_network", "http://127.0.0.1:9/page.html"),  # the widget has no network access
        ]
        for name, src in cases:
            with self.subTest(name):
                image = self.run_widget(name, {"index.html": PAGE % src})
                top = self.page_top(image)
                # The page is painted around the frame's box, and nothing of the package shows in it.
                self.assertTrue(near(image.getpixel((5, top + 60)), PAGE_GREY))
                self.assertTrue(near(image.getpixel((220, top + 150)), PAGE_GREY))
                self.assertFalse(any(near(image.getpixel((x, top + 60)), GREEN) for x in range(10, 210)))


if __name__ == "__main__":
    unittest.main()
