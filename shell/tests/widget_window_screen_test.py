#!/usr/bin/env python3
"""The device screen with one widget window: the window's back buffer shows at its place (compared
with a golden picture), and a drag fed from an input script moves it.

Usage: widget_window_screen_test.py PROGRAM DATA_FOLDER"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PROGRAM, DATA = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

WINDOW = (40, 80, 120, 90)  # where the test build opens its widget window: x, y, width, height


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def without_status_icons(rows):
    """The rows with the desktop's status icons blanked: their values are the host's."""
    # One row of five icon cells in the top right corner; the 240x320 screen takes the 23-pixel pitch.
    pitch = 23
    width = len(rows[0])
    left, top, right, bottom = width - 5 * pitch, 0, width - 1, pitch - 1
    return [[(0, 0, 0) if left <= x <= right and top <= y <= bottom else pixel for x, pixel in enumerate(row)]
            for y, row in enumerate(rows)]


class WidgetWindowScreen(unittest.TestCase):
    def shot(self, script=None, after_ms=800):
        home = tempfile.mkdtemp(prefix="tobrel_wwin_")
        out = os.path.join(home, "shot.png")
        command = [PROGRAM, "--headless", "--screenshot", out, "--after-ms", str(after_ms), "--exit-after-shot"]
        if script is not None:
            path = os.path.join(home, "input.txt")
            with open(path, "w") as f:
                f.write(script)
            command += ["--input", path]
        run = subprocess.run(command, env=dict(os.environ, TOBREL_HOME=home), capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(0, run.returncode, run.stderr)
        return read_png(out)

    def test_buffer_shows_at_the_window_place(self):
        got = self.shot()
        golden = read_png(os.path.join(DATA, "widget_window_screen.png"))
        self.assertEqual(len(golden), len(got))
        x, y, w, h = WINDOW
        differing = [row for row, (a, b) in enumerate(zip(without_status_icons(golden), without_status_icons(got)))
                     if a != b]
        self.assertEqual([], differing, "rows that differ from the golden")
        # The fixed document's first band inside, the desktop around it.
        self.assertNotEqual(got[y + 2][x + 2], got[y - 2][x - 2])
        self.assertEqual(got[y + 2][x + 2], got[y + 2][x + w - 3])

    def test_scripted_drag_moves_the_window(self):
        script = ("wait 600\ndown 100 120\nwait 50\nmove 115 135\nwait 50\nmove 130 150\nwait 50\n"
                  "up 130 150\n")
        got = self.shot(script, after_ms=3000)
        golden = read_png(os.path.join(DATA, "widget_window_screen.png"))
        x, y, w, h = WINDOW
        dx, dy = 30, 30
        for row in range(h):
            self.assertEqual(golden[y + row][x:x + w], got[y + dy + row][x + dx:x + dx + w], "row %d" % row)
        # Where the window was, the desktop shows as it does beside the window's old place on that row
        # (the desktop's background changes only from row to row).
        self.assertEqual(got[y + 2][x - 2], got[y + 2][x + 2])

    def test_small_moves_leave_the_window_where_it_was(self):
        # A jittering pen: moves of a few pixels, the third of which already moves the frame, and a
        # release near the press. The window is drawn where it was, as after a plain tap (which
        # shows its focus frame) and as without any input inside its rectangle.
        golden = read_png(os.path.join(DATA, "widget_window_screen.png"))
        tapped = self.shot("wait 600\ndown 100 120\nwait 50\nup 100 120\n", after_ms=3000)
        x, y, w, h = WINDOW
        for row in range(h):
            self.assertEqual(golden[y + row][x:x + w], tapped[y + row][x:x + w], "row %d" % row)
        for name, moves in (("three moves", [(101, 121), (102, 122), (103, 123)]),
                            ("four moves and back", [(103, 120), (106, 123), (104, 121), (101, 120)])):
            script = "wait 600\ndown 100 120\n"
            for x, y in moves:
                script += "wait 50\nmove %d %d\n" % (x, y)
            script += "wait 50\nup %d %d\n" % moves[-1]
            self.assertTrue(tapped == self.shot(script, after_ms=3000), name)


if __name__ == "__main__":
    unittest.main()
