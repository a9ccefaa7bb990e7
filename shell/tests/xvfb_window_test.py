#!/usr/bin/env python3
"""The player in a window on an X server (Xvfb): `tobrel file.wgt` opens its host window, and what
the window shows (read back from the server with xwd) equals the device screen the player writes as
its screenshot, and the screenshot of the same widget in a headless run.

Usage: xvfb_window_test.py PROGRAM SAMPLES_DIR"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def read_xwd(path):
    """An XWD window dump of depth 24 in 32-bit pixels as an RGB image."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    colours = fields[19]
    if version != 7 or bits_per_pixel != 32 or depth < 24:
        raise ValueError("unexpected dump: version %d, %d bits a pixel, depth %d" % (version, bits_per_pixel, depth))
    start = header_size + colours * 12
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        row = struct.unpack_from(order + "%dI" % width, data, start + y * bytes_per_line)
        for x, value in enumerate(row):
            pixels[x, y] = tuple((value >> s) & 0xFF for s in shifts)
    return image


def differing(a, b):
    """The first few pixels where two images of one size differ: (x, y, a's, b's)."""
    width = a.size[0]
    found = [(i % width, i // width, p, q) for i, (p, q) in enumerate(zip(a.getdata(), b.getdata())) if p != q]
    return found[:5]


def wait_for_line(log, text, process, seconds=120):
    """Waits until the process writes the text to its log; the log so far."""
    deadline = time.time() + seconds
    while True:
        with open(log) as f:
            content = f.read()
        if text in content:
            return content
        if process.poll() is not None:
            raise AssertionError("the program ended before writing %r:\n%s" % (text, content))
        if time.time() > deadline:
            raise AssertionError("no %r within %d s:\n%s" % (text, seconds, content))
        time.sleep(0.05)


class XvfbWindow(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_xvfb_")
        self.addCleanup(shutil.rmtree, self.home, True)
        # The server tells its display number on the descriptor once it takes connections.
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten",
                                        "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(self.stop_server)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        self.assertTrue(number.strip(), "Xvfb gave no display")
        self.display = ":" + number.decode().strip()

    def stop_server(self):
        self.server.terminate()
        self.server.wait(timeout=30)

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

        env = dict(env, DISPLAY=self.display, SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software")
        # The X client libraries load and unload modules of their own whose allocations the leak
        # checker reports without a name; the headless run above is checked for leaks.
        env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
        shot = os.path.join(self.home, "window.png")
        log = os.path.join(self.home, "window.err")
        with open(log, "w") as err:
            player = subprocess.Popen([PROGRAM, "--scale", "1", "--screenshot", shot, "--after-ms", "1500", "--answer", "yes",
                                       package],
                                      env=env, stderr=err, stdout=subprocess.DEVNULL)
        try:
            wait_for_line(log, "screenshot written", player)
            dump = os.path.join(self.home, "window.xwd")
            subprocess.run(["xwd", "-display", self.display, "-name", "tobrel", "-silent", "-out", dump], check=True,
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
        self.assertEqual(differing(window, screen), [], "the window differs from its screenshot")
        self.assertEqual(differing(screen, headless), [], "windowed and headless screens differ")


if __name__ == "__main__":
    unittest.main()
