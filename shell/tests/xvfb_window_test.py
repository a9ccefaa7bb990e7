#!/usr/bin/env python3
"""The player in a window on an X server (Xvfb): `tobrel file.wgt` opens its host window, and what
the window shows (read back from the server with xwd) equals the device screen the player writes as
its screenshot, and the screenshot of the same widget in a headless run, outside the desktop's
status icons (the host's state, and an animation).

Usage: xvfb_window_test.py PROGRAM SAMPLES_DIR"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

from golden_pictures import differences, status_strip
from x_display import VirtualDisplay, read_xwd, wait_for_line

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


class XvfbWindow(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_xvfb_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)

    def test_window_shows_the_screenshot(self):
        package = os.path.join(SAMPLES, "hello.wgt")
        # Headless first: this installs hello into the data folder as well.
        env = dict(os.environ, TOBREL_HOME=self.home)
        env.pop("DISPLAY", None)
        headless_shot = os.path.join(self.home, "headless.png")
        run = subprocess.run([PROGRAM, "--headless", "--screenshot", headless_shot, "--after-ms", "1500",
                              "--exit-after-shot", "--answer", "yes", package], env=env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)

        env = self.display.environment(env)
        shot = os.path.join(self.home, "window.png")
        log = os.path.join(self.home, "window.err")
        with open(log, "w") as err:
            player = subprocess.Popen([PROGRAM, "--scale", "1", "--screenshot", shot, "--after-ms", "1500", "--answer", "yes",
                                       package],
                                      env=env, stderr=err, stdout=subprocess.DEVNULL)
        try:
            wait_for_line(log, "screenshot written", player)
            dump = os.path.join(self.home, "window.xwd")
            subprocess.run(["xwd", "-display", self.display.name, "-name", "tobrel", "-silent", "-out", dump], check=True,
                           timeout=60)
        finally:
            player.send_signal(signal.SIGTERM)
            status = player.wait(timeout=60)
        with open(log) as f:
            self.assertEqual(status, 0, f.read())

        window = read_xwd(dump)
        screen = Image.open(shot).convert("RGB")
        headless = Image.open(headless_shot).convert("RGB")
        self.assertEqual(window.size, screen.size)
        # The status icons are the host's power and network, and the connection icon steps a frame
        # a second: the window may show a later frame than the screenshot, and the headless run
        # another. What is compared is everything else, pixel for pixel.
        icons = [status_strip(screen.size)]
        self.assertEqual(differences(window, screen, icons), (0, None), "the window differs from its screenshot")
        self.assertEqual(differences(screen, headless, icons), (0, None), "windowed and headless screens differ")


if __name__ == "__main__":
    unittest.main()
