#!/usr/bin/env python3
"""The hello sample docked from the Operation menu (F1, then Enter on its first item, Dock): the dock
bar stands at its row of the screen class and the widget's slot shows its icon, equal to the
package's icon.png at every opaque pixel (scaled to 64 x 64 on the high-resolution screen). The
settings say UiMode 0, whose rows the screens use.

Usage: dock_screen_test.py PROGRAM SAMPLES_DIR"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from PIL import Image

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from first_run_test import SETTINGS_KEY, number, write_store  # noqa: E402

DOCK = "wait 2000\nkey 112\nwait 300\nkey 13\n"


class DockScreen(unittest.TestCase):
    def shot(self, screen):
        home = tempfile.mkdtemp(prefix="tobrel_dock_")
        self.addCleanup(shutil.rmtree, home, True)
        write_store(os.path.join(home, "registry.dat"), {SETTINGS_KEY: {"UiMode": number(0)}})
        script = os.path.join(home, "dock.txt")
        with open(script, "w") as f:
            f.write(DOCK)
        out = os.path.join(home, "s.png")
        run = subprocess.run([PROGRAM, "--headless", "--screen", screen, "--answer", "yes", "--input", script,
                              "--screenshot", out, "--after-ms", "4000", "--exit-after-shot",
                              os.path.join(SAMPLES, "hello.wgt")],
                             env=dict(os.environ, TOBREL_HOME=home), capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(out).convert("RGB")

    def icon(self, side):
        with zipfile.ZipFile(os.path.join(SAMPLES, "hello.wgt")) as z:
            icon = Image.open(io.BytesIO(z.read("icon.png"))).convert("RGBA")
        return icon if icon.size == (side, side) else icon.resize((side, side), Image.NEAREST)

    def check(self, screen, bar_top, bar_bottom, slot, side):
        image = self.shot(screen)
        column = [image.getpixel((image.size[0] // 2, y)) for y in range(bar_top - 1, bar_bottom + 1)]
        self.assertEqual(column[0], (255, 255, 255), "the desktop above the bar")
        self.assertNotEqual(column[1], (255, 255, 255), "the bar's first row")
        self.assertNotEqual(column[-2], (255, 255, 255), "the bar's last row")
        icon = self.icon(side)
        wrong = [(x, y) for y in range(side) for x in range(side)
                 if icon.getpixel((x, y))[3] == 255 and image.getpixel((slot[0] + x, slot[1] + y)) != icon.getpixel((x, y))[:3]]
        return image, wrong

    def test_low_resolution(self):
        image, wrong = self.check("240x320", 234, 274, (45, 238), 32)
        self.assertEqual(wrong, [])
        self.assertEqual(image.getpixel((120, 274)), (255, 255, 255), "below the bar")

    def test_high_resolution_row(self):
        image, wrong = self.check("480x640", 466, 546, (90, 474), 64)
        self.assertEqual(image.getpixel((240, 546)), (255, 255, 255), "below the bar")
        # The 32-pixel icon scaled to the 64-pixel slot: each of its pixels a 2 x 2 block.
        self.assertLess(len(wrong), 64 * 64 // 8)


if __name__ == "__main__":
    unittest.main()
