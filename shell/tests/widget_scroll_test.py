#!/usr/bin/env python3
"""A widget whose page is taller than its window, scrolled by keys in the player: the page is made of
10-pixel bands, each of its own colour, so the band at the window's top edge tells the scroll
position of a screenshot. At the start the desktop holds the keys: Down there selects the widget and
scrolls nothing; Enter makes the selected widget take keys, and each Down then moves the page by the
arrow step (30 pixels) until its bottom reaches the window's bottom edge, where it stops. Above the
bands a link or a form control takes the first Down's focus, and the Downs after it scroll. A pen
drag on the active widget's page goes to the page: the window stays and the page keeps its place.

Usage: widget_scroll_test.py PROGRAM"""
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

VK_RETURN, VK_DOWN = 13, 40
BANDS, BAND = 100, 10          # a 1,000-pixel page
TOP, BOTTOM = 26, 294          # the widget area below the task bar, 268 pixels tall
STEP = 30                      # the arrow step on a page without focusable items

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/tall" version="1.0" width="240" height="268">
  <name>tall</name>
</widget>
"""


def band_colour(i):
    """Band i's colour: red counts the tens, green the units, in steps of 25 that survive the 16-bit
    back buffer."""
    return (i // 10) * 25, (i % 10) * 25, 0


def page(top=""):
    """The bands, after what the page has at its top."""
    return '<!DOCTYPE html><html><body style="margin:0">%s%s</body></html>' % (top, "".join(
        '<div style="height:%dpx;background:#%02x%02x%02x"></div>' % ((BAND,) + band_colour(i)) for i in range(BANDS)))


# What stands above the bands: each is the page's one focusable item.
TOPS = {
    "a link": '<a href="next.html" style="display:block;height:20px">next</a>',
    "a text field": '<input style="display:block;height:20px">',
    "a button": '<button style="display:block;height:20px">go</button>',
    "a drop-down": '<select style="display:block;height:20px"><option>one</option></select>',
}


def band_at(image, y):
    """The band drawn at screen row y, or None when the pixel is no band's colour."""
    r, g, b = image.getpixel((100, y))
    i = round(r / 25) * 10 + round(g / 25)
    if b > 8 or not 0 <= i < BANDS or any(abs(p - q) > 8 for p, q in zip((r, g, b), band_colour(i))):
        return None
    return i


class WidgetScroll(unittest.TestCase):
    def setUp(self):
        self.pack(page())

    def pack(self, text):
        """A fresh data folder with the widget of this page, which the shots install."""
        self.home = tempfile.mkdtemp(prefix="tobrel_scroll_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, TOBREL_HOME=self.home)
        self.package = os.path.join(self.home, "tall.wgt")
        with zipfile.ZipFile(self.package, "w") as z:
            z.writestr("config.xml", CONFIG)
            z.writestr("index.html", text)

    def shot(self, keys, pen=()):
        """The screen after the keys, 300 ms after the start and one every 100 ms, then the pen's
        lines; the program's exit after its screenshot is the signal waited for."""
        script = os.path.join(self.home, "input.txt")
        with open(script, "w") as out:
            out.write("wait 300\n" + "".join("key %d\nwait 100\n" % key for key in keys))
            out.write("".join(line + "\nwait 50\n" for line in pen))
        shot = os.path.join(self.home, "shot.png")
        if os.path.exists(shot):
            os.remove(shot)
        after = 300 + 100 * len(keys) + 50 * len(pen) + 200
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after),
                              "--exit-after-shot", "--answer", "yes", "--input", script, self.package],
                             env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(shot).convert("RGB")

    def test_down_scrolls_the_active_widget_to_its_bottom(self):
        bottom = BANDS * BAND - (BOTTOM - TOP)  # the page's bottom at the window's bottom
        cases = [
            ("nothing", [], 0),
            ("Down on the desktop selects the widget", [VK_DOWN], 0),
            ("Enter leaves the page where it is", [VK_DOWN, VK_RETURN], 0),
            ("one Down in the active widget", [VK_DOWN, VK_RETURN, VK_DOWN], STEP),
            ("two Downs", [VK_DOWN, VK_RETURN, VK_DOWN, VK_DOWN], 2 * STEP),
            ("more Downs than the page holds", [VK_DOWN, VK_RETURN] + [VK_DOWN] * 30, bottom),
        ]
        for name, keys, scrolled in cases:
            with self.subTest(name):
                image = self.shot(keys)
                # The bands at the window's top and bottom rows are those the scroll position puts there.
                self.assertEqual(band_at(image, TOP + 1), (1 + scrolled) // BAND)
                self.assertEqual(band_at(image, BOTTOM - 1), (BOTTOM - 1 - TOP + scrolled) // BAND)


    def test_down_moves_on_from_a_form_control_at_the_top(self):
        # The first Down in the active widget gives the one focusable item the focus; the page has
        # nothing further to focus, so each Down after it scrolls by the arrow step, whether the
        # item is a link or a form control that is not being edited.
        for name, top in TOPS.items():
            self.pack(page(top))
            # The band at the window's bottom row before any Down in the page; a step is 3 bands.
            start = band_at(self.shot([VK_DOWN, VK_RETURN]), BOTTOM - 1)
            self.assertIsNotNone(start, name)
            for downs, steps in ((1, 0), (2, 1), (3, 2)):
                with self.subTest(name, downs=downs):
                    image = self.shot([VK_DOWN, VK_RETURN] + [VK_DOWN] * downs)
                    self.assertEqual(band_at(image, BOTTOM - 1), start + steps * STEP // BAND)

    def test_pen_drag_in_the_active_widget_goes_to_the_page(self):
        # The page gets the drag (a text selection, none on these bands): the window keeps its place
        # and the page its scroll position.
        drag = ["down 120 250", "move 120 220", "move 120 180", "move 120 150", "up 120 150"]
        image = self.shot([VK_DOWN, VK_RETURN], drag)
        self.assertEqual(band_at(image, TOP + 1), 0)
        self.assertEqual(band_at(image, BOTTOM - 1), (BOTTOM - 1 - TOP) // BAND)


if __name__ == "__main__":
    unittest.main()
