#!/usr/bin/env python3
"""A tap on the table sample's button, replayed from an input script in a headless run, writes the
greeting into the answer cell. Where to tap comes from the layout: brwload --elements gives the
button's and the answer cell's boxes in page coordinates, and the widget window's title strip (the
rows above the page's background at the screen's left edge) moves them to the screen.

Usage: table_click_test.py PROGRAM BRWLOAD SAMPLES_DIR SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

from golden_pictures import make_font

PROGRAM, BRWLOAD, SAMPLES, SOURCE = sys.argv[1:5]
del sys.argv[1:5]




def element_boxes(page):
    """#id -> (x, y, width, height) as the layout places the page at the widget's width."""
    run = subprocess.run([BRWLOAD, "--elements", "--size", "240x288", "file://" + page], capture_output=True,
                         text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("brwload: status %d\n%s" % (run.returncode, run.stderr))
    boxes = {}
    for line in run.stdout.splitlines():
        m = re.match(r"#(\S+) (-?\d+) (-?\d+) (\d+) (\d+)", line)
        if m:
            boxes[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return boxes


def ink_columns(image, box, top):
    """The columns inside the box (page coordinates, moved down by top) holding text ink: pixels
    much darker than the page's background."""
    x, y, w, h = box
    pixels = image.load()
    columns = set()
    for px in range(x + 2, x + w - 2):
        for py in range(y + top + 2, y + top + h - 2):
            if sum(pixels[px, py]) < 300:
                columns.add(px)
    return columns


class TableClick(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tobrel_table_click_")
        cls.font = make_font(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def run_player(self, name, script=None, after_ms=1500):
        home = os.path.join(self.folder, name)
        os.makedirs(home)
        shot = os.path.join(self.folder, name + ".png")
        extra = []
        if script is not None:
            path = os.path.join(self.folder, name + ".input")
            with open(path, "w") as f:
                f.write(script)
            extra = ["--input", path]
        env = dict(os.environ, TOBREL_HOME=home, TOBREL_FONT_FILE=self.font)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms),
                              "--exit-after-shot", "--answer", "yes"] + extra + [os.path.join(SAMPLES, "table.wgt")],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(shot).convert("RGB")

    def test_a_tap_on_the_button_writes_the_answer(self):
        boxes = element_boxes(os.path.join(SOURCE, "widgets", "samples", "table", "index.html"))
        self.assertIn("go", boxes)
        self.assertIn("answer", boxes)
        go, answer = boxes["go"], boxes["answer"]
        self.assertGreater(go[2], 0)

        before = self.run_player("before")
        pixels = before.load()
        # The first row of the page, much lighter than the strip above it.
        top = next((y for y in range(before.size[1]) if sum(pixels[1, y]) > 600), None)
        self.assertIsNotNone(top, "no page background at the screen's left edge")

        x, y = go[0] + go[2] // 2, top + go[1] + go[3] // 2
        after = self.run_player("after", "wait 700\ndown %d %d\nwait 50\nup %d %d\n" % (x, y, x, y), after_ms=2500)

        # "-" before; "Hello, widget!" (14 characters of the fixed-metric font) after.
        ink_before, ink_after = ink_columns(before, answer, top), ink_columns(after, answer, top)
        self.assertLess(len(ink_before), 8, "the answer cell held more than its dash before the tap")
        self.assertGreater(max(ink_after) - min(ink_after) if ink_after else 0, 60,
                           "the answer cell does not show the greeting after a tap at (%d, %d)" % (x, y))


if __name__ == "__main__":
    unittest.main()
