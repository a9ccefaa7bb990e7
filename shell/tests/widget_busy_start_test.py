#!/usr/bin/env python3
"""A headless run's screenshot time counts on the player's own clock, which stands while the player
works: a start page whose scripts keep the player busy for a long time (seconds on a loaded machine)
is shot with what its last script set, however long the scripts took, and a timer the page sets
shows only once the shot's time has reached it.

Usage: widget_busy_start_test.py PROGRAM"""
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
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/busy" version="1.0" width="240" height="320">
  <name>busy</name>
</widget>
"""
# Each script stays within the engine's loop limit; together they take far longer than the shot's
# 300 ms of real time. The last one marks the box green, and a timer turns it blue 5 s later.
BURN = "<script>var t = 0; for (var i = 0; i < 500000; i++) { t = (t + i * 7) % 1000003; }</script>\n"
PAGE = """<html><head><style>body { background: #808080; margin: 0 }</style></head>
<body><div id="mark" style="width: 200px; height: 100px"></div>
%s<script>var mark = document.getElementById("mark"); mark.style.background = "rgb(0,160,0)";
setTimeout(function () { mark.style.background = "rgb(0,0,160)"; }, 5000);</script></body></html>
""" % (BURN * 2)

GREEN = (0, 162, 0)  # rgb(0,160,0) as the screen shows it
BLUE = (0, 0, 164)   # rgb(0,0,160) as the screen shows it


def near(pixel, colour):
    return all(abs(a - b) <= 6 for a, b in zip(pixel, colour))


class WidgetBusyStart(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_busy_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.package = os.path.join(self.home, "busy.wgt")
        with zipfile.ZipFile(self.package, "w") as z:
            z.writestr("config.xml", CONFIG)
            z.writestr("index.html", PAGE)

    def box_colour(self, after_ms, package=None, name=None, timeout=240):
        name = name or str(after_ms)
        home = os.path.join(self.home, name)
        os.makedirs(home)
        shot = os.path.join(self.home, "%s.png" % name)
        env = dict(os.environ, TOBREL_HOME=home)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms),
                              "--exit-after-shot", "--answer", "yes", package or self.package],
                             env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(run.returncode, 0, run.stderr)
        image = Image.open(shot).convert("RGB")
        return image.getpixel((50, image.height // 4))

    def test_the_shot_waits_for_the_busy_scripts_and_not_for_the_later_timer(self):
        for after_ms, colour in ((300, GREEN), (6000, BLUE)):
            with self.subTest(after_ms=after_ms):
                pixel = self.box_colour(after_ms)
                self.assertTrue(near(pixel, colour), "%s at %d ms, not %s" % (pixel, after_ms, colour))

    def test_a_page_whose_timers_of_no_delay_never_end_is_shown(self):
        # Timers of no delay keep the engine stepping at once without end; the page is painted
        # (and so shot) all the same.
        timers = {
            "intervals": "for (var i = 0; i < 1000; i++) setInterval(function () {}, 0);",
            "two_more": "function f() { setTimeout(f, 0); setTimeout(f, 0); } f();",
        }
        for name, script in timers.items():
            with self.subTest(name):
                package = os.path.join(self.home, name + ".wgt")
                page = ('<html><body style="margin: 0"><div id="mark" style="width: 200px; height: 100px;'
                        ' background: rgb(0,160,0)"></div><script>%s</script></body></html>') % script
                with zipfile.ZipFile(package, "w") as z:
                    z.writestr("config.xml", CONFIG.replace("/busy", "/" + name))
                    z.writestr("index.html", page)
                pixel = self.box_colour(0, package, name, timeout=60)
                self.assertTrue(near(pixel, GREEN), "%s, not %s" % (pixel, GREEN))


if __name__ == "__main__":
    unittest.main()
