#!/usr/bin/env python3
"""A pointer over a drawn form control in the player marks the control's element hovered: the page's
input:hover rule (a top margin) applies, and the text field is drawn lower; a pointer elsewhere
leaves it where it was.

Usage: widget_hover_test.py PROGRAM"""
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
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/hover" version="1.0" width="240" height="320">
  <name>hover</name>
</widget>
"""
PAGE = """<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff }
input:hover { margin-top: 60px }</style></head><body>
<input id="q" value="ab" size="6" style="position:absolute;left:10px;top:10px"></body></html>"""

FACE = (0xEC, 0xE9, 0xD8)  # the text box's background


def near(pixel, colour):
    return all(abs(a - b) <= 8 for a, b in zip(pixel, colour))


class WidgetHover(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_hover_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.package = os.path.join(self.home, "hover.wgt")
        with zipfile.ZipFile(self.package, "w") as z:
            z.writestr("config.xml", CONFIG)
            z.writestr("index.html", PAGE)

    def field_top(self, name, script):
        home = os.path.join(self.home, name)
        os.makedirs(home)
        shot = os.path.join(self.home, name + ".png")
        path = os.path.join(self.home, name + ".txt")
        with open(path, "w") as out:
            out.write("\n".join(script) + "\n")
        env = dict(os.environ, TOBREL_HOME=home)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", "1000", "--exit-after-shot",
                              "--answer", "yes", "--input", path, self.package],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        image = Image.open(shot).convert("RGB")
        rows = [y for y in range(image.height) if near(image.getpixel((30, y)), FACE)]
        self.assertTrue(rows, "the text field is not drawn")
        return rows[0]

    def test_a_pointer_over_the_field_applies_its_hover_rule(self):
        plain = self.field_top("plain", ["wait 300"])
        # The field's first rows on the screen, then a pointer far from it.
        over = self.field_top("over", ["wait 300", "move 30 %d" % (plain + 4), "wait 500"])
        away = self.field_top("away", ["wait 300", "move 200 %d" % (plain + 200), "wait 500"])
        self.assertGreater(over, plain)
        self.assertEqual(away, plain)


if __name__ == "__main__":
    unittest.main()
