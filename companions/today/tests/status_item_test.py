"""The status item through tobrel-status: its sizes at 96 and 192 pixels per inch (height, icon
edge and size, where the text starts), both texts (with a headless player running and without),
the height toggle of UI metric changes, which keys take the selection, 96 pixels per inch when
the item has no screen to ask, and the close of a window that lost its flag word.  Usage: status_item_test.py TOBREL_STATUS SOURCE_DIR TOBREL"""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

STATUS, SOURCE, PLAYER = sys.argv[1], sys.argv[2], sys.argv[3]
WHITE = (255, 255, 255)


def ink_columns(image, row=None):
    """The columns with a pixel other than white, in the row or in any row."""
    rows = range(image.height) if row is None else (row,)
    return [x for x in range(image.width) if any(image.getpixel((x, y)) != WHITE for y in rows)]


def cell_heights(image, left, advance):
    """The inked rows of each character cell of a line of the test font from x = left, up to the
    last inked cell (the test font's glyphs are boxes whose heights follow the character code)."""
    heights = []
    for x in range(left, image.width - advance + 1, advance):
        heights.append(sum(1 for y in range(image.height)
                           if any(image.getpixel((x + i, y)) != WHITE for i in range(advance))))
    while heights and heights[-1] == 0:
        heights.pop()
    return heights


class StatusItemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.font = os.path.join(cls.tmp.name, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "make_test_font.py"), cls.font], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_status(self, *args, home=None):
        env = dict(os.environ, TOBREL_FONT_FILE=self.font, TOBREL_HOME=home or self.tmp.name)
        run = subprocess.run([STATUS, *args], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.splitlines()

    def shot(self, dpi, home=None):
        path = os.path.join(self.tmp.name, "item-%d.png" % dpi)
        lines = self.run_status("--png", path, "--dpi", str(dpi), home=home)
        return lines, Image.open(path).convert("RGB")

    def test_sizes_follow_the_pixels_per_inch(self):
        for dpi, height, icon_left, icon, indent in ((96, 20, 2, 16, 12), (192, 40, 4, 32, 24)):
            lines, image = self.shot(dpi)
            self.assertEqual(lines, ["height %d" % height])
            self.assertEqual(image.size, (240, height))
            middle = height // 2
            ink = ink_columns(image, middle)
            self.assertEqual(ink[0], icon_left, dpi)
            # The icon's right edge, then the text from the icon width plus the indent.
            self.assertIn(icon_left + icon - 1, ink)
            self.assertNotIn(icon_left + icon, ink)
            text = [x for x in ink_columns(image) if x >= icon_left + icon]
            self.assertTrue(text, dpi)
            self.assertGreaterEqual(text[0], icon + indent, dpi)
            self.assertLessEqual(text[0], icon + indent + 2, dpi)

    def test_both_texts(self):
        _, stopped = self.shot(96)
        home = tempfile.mkdtemp(dir=self.tmp.name)
        player = subprocess.Popen([PLAYER, "--headless", "--screen", "240x320"], env=dict(os.environ, TOBREL_HOME=home),
                                  stderr=subprocess.PIPE, text=True)
        try:
            for line in player.stderr:
                if line.startswith("tobrel: up on"):
                    break
            _, running = self.shot(96, home=home)
        finally:
            player.terminate()
            player.wait(timeout=60)
            player.stderr.close()
        right = lambda image: max(ink_columns(image))
        # "... Running" is four characters of 6 pixels shorter than "... Not running".
        self.assertEqual(right(stopped) - right(running), 24)

    def test_the_text_as_written(self):
        # At 96 pixels per inch the 12-pixel font advances 6 pixels and the text starts at 16 + 12.
        text = "Widgets Player: Not running"
        heights = cell_heights(self.shot(96)[1], 28, 6)
        self.assertEqual(len(heights), len(text))
        key = [0 if c == " " else 1 + ord(c) % 11 for c in text]
        for i in range(len(text)):
            for j in range(len(text)):
                if key[i] == key[j]:
                    self.assertEqual(heights[i], heights[j], (text[i], text[j]))
                elif key[i] < key[j]:
                    self.assertLessEqual(heights[i], heights[j], (text[i], text[j]))

    def test_a_window_without_its_flag_word_closes(self):
        self.assertEqual(self.run_status("--no-flag-word"), ["item window closed"])

    def test_metric_changes_toggle_the_height(self):
        lines = self.run_status("--ui-metric-changes", "3")
        self.assertEqual(lines, ["height 20", "height 40", "height 20", "height 40"])

    def test_the_selection_keys(self):
        for key, answer in (("up", "taken"), ("down", "taken"), ("left", "not taken"), ("right", "not taken")):
            self.assertEqual(self.run_status("--select", key)[-1], "selection %s: %s" % (key, answer))

    def test_no_screen_to_ask_gives_96(self):
        self.assertEqual(self.run_status("--no-screen", "--dpi", "192"), ["height 20"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
