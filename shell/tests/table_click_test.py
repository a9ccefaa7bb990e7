#!/usr/bin/env python3
"""A tap on the table sample's button, replayed from an input script in a headless run, writes the
greeting into the answer cell. The sample runs at 200 x 200, a size that fits the work area inside
its margins; a first tap on the empty page below the table comes before, and the window must stay
where it was. Where to tap comes from the layout: brwload --elements gives the button's and the
answer cell's boxes in page coordinates, and the first pixels of the page's background move them to
the screen.

Usage: table_click_test.py PROGRAM BRWLOAD SAMPLES_DIR SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

from golden_pictures import fitting_copy, make_font

PROGRAM, BRWLOAD, SAMPLES, SOURCE = sys.argv[1:5]
del sys.argv[1:5]




def element_boxes(page):
    """#id -> (x, y, width, height) as the layout places the page at the widget's width."""
    run = subprocess.run([BRWLOAD, "--elements", "--size", "200x200", "file://" + page], capture_output=True,
                         text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("brwload: status %d\n%s" % (run.returncode, run.stderr))
    boxes = {}
    for line in run.stdout.splitlines():
        m = re.match(r"#(\S+) (-?\d+) (-?\d+) (\d+) (\d+)", line)
        if m:
            boxes[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return boxes


PAGE = (0xEE, 0xF2, 0xF8)  # body { background: #eef2f8 }


def page_origin(image):
    """Where the page's first background pixel is: the window's left edge and its first row."""
    w, h = image.size
    pixels = image.load()
    for y in range(h):
        for x in range(w):
            if all(abs(a - b) <= 8 for a, b in zip(pixels[x, y], PAGE)):
                return x, y
    return None


def ink_columns(image, box, origin):
    """The columns inside the box (page coordinates, moved by the page's origin) holding text ink:
    pixels much darker than the page's background."""
    x, y, w, h = box
    ox, oy = origin
    pixels = image.load()
    columns = set()
    for px in range(ox + x + 2, ox + x + w - 2):
        for py in range(oy + y + 2, oy + y + h - 2):
            if sum(pixels[px, py]) < 300:
                columns.add(px)
    return columns


class TableClick(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tobrel_table_click_")
        cls.font = make_font(cls.folder)
        cls.package = fitting_copy(os.path.join(SAMPLES, "table.wgt"), cls.folder)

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
                              "--exit-after-shot", "--answer", "yes"] + extra + [self.package],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(shot).convert("RGB")

    def test_a_tap_on_the_button_writes_the_answer(self):
        boxes = element_boxes(os.path.join(SOURCE, "widgets", "samples", "table", "index.html"))
        self.assertIn("go", boxes)
        self.assertIn("answer", boxes)
        go, answer = boxes["go"], boxes["answer"]
        self.assertGreater(go[2], 0)

        settle = "wait 700\ndown 100 210\nup 100 210\nwait 300\n"  # the empty page below the table
        before = self.run_player("before", settle)
        origin = page_origin(before)
        self.assertIsNotNone(origin, "no page background on the screen")

        x, y = origin[0] + go[0] + go[2] // 2, origin[1] + go[1] + go[3] // 2
        after = self.run_player("after", settle + "down %d %d\nwait 50\nup %d %d\n" % (x, y, x, y), after_ms=2500)
        self.assertEqual(page_origin(after), origin, "the window moved at the second tap")

        # "-" before; "Hello, widget!" (14 characters of the fixed-metric font) after.
        ink_before, ink_after = ink_columns(before, answer, origin), ink_columns(after, answer, origin)
        self.assertLess(len(ink_before), 8, "the answer cell held more than its dash before the tap")
        self.assertGreater(max(ink_after) - min(ink_after) if ink_after else 0, 60,
                           "the answer cell does not show the greeting after a tap at (%d, %d)" % (x, y))


if __name__ == "__main__":
    unittest.main()
