#!/usr/bin/env python3
"""The table sample's text field in the player: drawn in its table cell with its value, and edited
through the input script (a press on the field, Enter to make the widget window take keys, then
keys): typing the same value again gives the same picture of the field, and other text changes it.
A drop-down in a small widget made here opens its popup list on a tap, and a tap on an option
chooses it. A form in another widget: a tap on its submit button and Enter at the end of an edit
run its onsubmit, which changes the page; a choice in its drop-down runs onchange with the value
chosen, and choosing the option it shows from the start runs none; a tap leaves the picture where it was. Controls of a panel a script shows are drawn as the
same panel's shown at load. A list box without a marked option shows its first option chosen from
the start: a tap on it is no change, and a tap and keys on others are one change each.

Usage: form_controls_test.py PROGRAM SAMPLES_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from PIL import Image

from golden_pictures import differences, fitting_copy, status_strip

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

# The player's headless clock does not count the widget's loading: 300 ms after the start the
# sample is up, and each script's first wait is that long.
FACE = (0xEC, 0xE9, 0xD8)  # the text box's background
PAGE = (0xEE, 0xF2, 0xF8)  # body { background: #eef2f8 }
VK_BACK, VK_RETURN, VK_SPACE = 8, 13, 32


def near(pixel, colour):
    """The colour as the 16-bit back buffer holds it: each channel within 8 of its 8-bit value."""
    return all(abs(a - b) <= 8 for a, b in zip(pixel, colour))


def keys(text):
    """Key lines for lower-case letters, digits and spaces."""
    return ["key %d" % (VK_SPACE if c == " " else ord(c.upper())) for c in text]


class PlayerTest(unittest.TestCase):
    """A fresh data folder per test, the package the test class makes, and player screenshots."""
    PREFIX = "tobrel_forms_"

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix=self.PREFIX)
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, TOBREL_HOME=self.home)
        self.package = self.make_package()

    def make_package(self):
        raise NotImplementedError

    def widget(self, name, page):
        """A widget package of one page, made in the data folder."""
        path = os.path.join(self.home, name + ".wgt")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("config.xml", CONFIG % (name, name))
            z.writestr("index.html", page)
        return path

    def shot(self, script=None, after_ms=300):
        shot = os.path.join(self.home, "shot.png")
        if os.path.exists(shot):
            os.remove(shot)
        command = [PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms), "--exit-after-shot",
                   "--answer", "yes"]
        if script is not None:
            path = os.path.join(self.home, "input.txt")
            with open(path, "w") as out:
                out.write("\n".join(script) + "\n")
            command += ["--input", path]
        run = subprocess.run(command + [self.package], env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(shot).convert("RGB")

class FormControls(PlayerTest):
    def make_package(self):
        # At 200 x 200 the widget fits the work area inside its margins.
        return fitting_copy(os.path.join(SAMPLES, "table.wgt"), self.home)

    def field(self, image):
        """The text box's face: its bounding box and the picture inside it."""
        w, h = image.size
        face = [(x, y) for y in range(h) for x in range(w) if near(image.getpixel((x, y)), FACE)]
        self.assertGreater(len(face), 200, "no text field drawn")
        xs, ys = [p[0] for p in face], [p[1] for p in face]
        box = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
        return box, image.crop(box)

    def ink(self, crop):
        return sum(1 for p in crop.getdata() if max(p) < 0x60)

    def edit(self, text):
        """Press the field, make the window take keys, clear the value and type the text; then a
        press on the label cell beside it takes the focus away, so the field is drawn unfocused."""
        (x0, y0, x1, y1), _ = self.field(self.shot())
        x, y = (x0 + x1) // 2, (y0 + y1) // 2
        script = ["wait 300", "down %d %d" % (x, y), "up %d %d" % (x, y), "wait 100", "key %d" % VK_RETURN,
                  "wait 100"] + ["key %d" % VK_BACK] * 8 + keys(text) + ["key %d" % VK_RETURN, "wait 100",
                                                                         "down %d %d" % (x0 // 2, y),
                                                                         "up %d %d" % (x0 // 2, y)]
        return self.shot(script, after_ms=2300)

    def test_field_is_drawn_in_its_cell_with_its_value(self):
        image = self.shot()
        (x0, y0, x1, y1), crop = self.field(image)
        # Size 10 in the sample's font: wider than tall, in the table's right-hand column.
        self.assertGreater(x1 - x0, 2 * (y1 - y0))
        self.assertGreater(x0, image.size[0] // 3)
        self.assertGreater(self.ink(crop), 20)  # "widget"
        # The page's background right of the field, inside its cell.
        self.assertTrue(near(image.getpixel((x1 + 2, (y0 + y1) // 2)), PAGE), image.getpixel((x1 + 2, (y0 + y1) // 2)))

    def test_typing_the_value_again_draws_the_same_field(self):
        _, before = self.field(self.shot())
        _, after = self.field(self.edit("widget"))
        self.assertEqual(before.size, after.size)
        self.assertEqual(list(before.getdata()), list(after.getdata()))

    def test_typed_text_shows_in_the_field(self):
        _, before = self.field(self.shot())
        _, typed = self.field(self.edit("hi you"))
        self.assertEqual(before.size, typed.size)
        self.assertNotEqual(list(before.getdata()), list(typed.getdata()))
        self.assertGreater(self.ink(typed), 20)
        # Cleared and nothing typed: no ink is left in the field.
        _, cleared = self.field(self.edit(""))
        self.assertEqual(self.ink(cleared), 0)


CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/%s" version="1.0" width="200" height="200">
  <name>%s</name>
</widget>
"""

SELECT_PAGE = """<!DOCTYPE html><html><body style="margin:8px;background:#fff">
<select id="s"><option>one</option><option>two</option><option>three</option></select>
</body></html>"""

WHITE = (255, 255, 255)
POPUP_CURSOR = (0x3C, 0x3C, 0xFF)  # the popup's cursor row and the open box


class SelectWidget(PlayerTest):
    PREFIX = "tobrel_formw_"

    def make_package(self):
        return self.widget("select", SELECT_PAGE)

    def cursor_rows(self, image):
        w, h = image.size
        return [(x, y) for y in range(h) for x in range(w) if near(image.getpixel((x, y)), POPUP_CURSOR)]

    def test_a_tap_opens_the_popup_and_a_tap_on_an_option_chooses_it(self):
        first = self.shot()
        # The closed box: the first thing drawn on the page's white below the title bar.
        w, h = first.size
        top = next(y for y in range(h) if first.getpixel((w // 2, y)) == WHITE)
        # Inside the 200-pixel widget: the focus frame round it is not the page's ink.
        ink = [(x, y) for y in range(top, top + 60) for x in range(min(w, 200)) if first.getpixel((x, y)) != WHITE]
        self.assertTrue(ink, "no drop-down drawn")
        self.assertEqual(self.cursor_rows(first), [], "a closed drop-down shows no popup")
        xs, ys = [p[0] for p in ink], [p[1] for p in ink]
        x, y = (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
        tap = ["wait 300", "down %d %d" % (x, y), "up %d %d" % (x, y), "wait 300"]
        opened = self.shot(tap, after_ms=1300)
        cursor = self.cursor_rows(opened)
        self.assertGreater(len(cursor), 100, "no popup with its cursor row")
        # The popup's rows: the cursor row (the selected first option) and two more below it.
        rows = sorted({p[1] for p in cursor})
        row = rows[-1] - rows[0] + 1
        def choose(index):
            at = rows[0] + index * row + row // 2
            return self.shot(tap + ["down %d %d" % (x, at), "up %d %d" % (x, at), "wait 500"], after_ms=2300)
        third, again = choose(2), choose(0)
        # The tap's click closes the popup either way; the box shows the option chosen.
        self.assertLess(len(self.cursor_rows(third)), len(cursor) // 2)
        self.assertGreater(differences(third, again, [status_strip(third.size)])[0], 0)


FORM_PAGE = """<!DOCTYPE html><html><body style="margin:0;background:#fff">
<form action="next.html" onsubmit="var o = document.getElementById('o'); o.style.background = '#00ff00';
 o.textContent = document.getElementById('q').value; return false">
<input id="q" name="q" value="ab" size="6" style="position:absolute;left:10px;top:10px">
<input type="submit" value="Go" style="position:absolute;left:10px;top:50px;width:50px;height:24px">
<select id="s" style="position:absolute;left:120px;top:50px"
 onchange="document.getElementById('o').style.background = this.value == 'blue' ? '#0000ff' : '#ffff00'">
<option>red</option><option>blue</option></select></form>
<div id="o" style="position:absolute;left:0;top:150px;width:240px;height:40px;background:#ff0000"></div>
</body></html>"""

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
MARKER_TOP = 150  # the pages' marker strip: 150 pixels down the page, across it


def page_top(image, colour):
    """The page's first row, found by the marker strip it draws in the colour: whatever the UI mode
    shows around the widget window, the strip is the page's own."""
    return next(y for y in range(image.size[1]) if near(image.getpixel((120, y)), colour)) - MARKER_TOP


class FormWidget(PlayerTest):
    PREFIX = "tobrel_formsub_"

    def make_package(self):
        return self.widget("form", FORM_PAGE)

    def setUp(self):
        super().setUp()
        first = self.shot()
        self.top = page_top(first, RED)
        self.first = first

    def marker(self, image):
        return image.getpixel((120, self.top + 170))

    def tap(self, x, y):
        return ["down %d %d" % (x, self.top + y), "up %d %d" % (x, self.top + y), "wait 300"]

    def test_a_tap_leaves_the_picture_where_it_was(self):
        tapped = self.shot(["wait 300"] + self.tap(200, 120), after_ms=1300)
        self.assertEqual(differences(tapped, self.first, [status_strip(tapped.size)]), (0, None))

    def test_a_tap_on_the_submit_button_runs_onsubmit(self):
        self.assertTrue(near(self.marker(self.first), RED), self.marker(self.first))
        sent = self.shot(["wait 300"] + self.tap(20, 62), after_ms=1300)
        self.assertTrue(near(self.marker(sent), GREEN), self.marker(sent))

    def test_enter_at_the_end_of_an_edit_submits_the_form(self):
        script = ["wait 300"] + self.tap(30, 20) + ["key %d" % VK_RETURN, "wait 100"] + keys("x") + [
            "key %d" % VK_RETURN, "wait 500"]
        sent = self.shot(script, after_ms=2300)
        self.assertTrue(near(self.marker(sent), GREEN), self.marker(sent))

    def test_a_choice_in_the_drop_down_runs_onchange_with_its_value(self):
        # Open the list, then the second row below the box.
        script = ["wait 300"] + self.tap(140, 60) + self.tap(140, 100)
        chosen = self.shot(script, after_ms=1800)
        self.assertTrue(near(self.marker(chosen), BLUE), self.marker(chosen))

    def test_choosing_the_option_the_drop_down_shows_from_the_start_is_no_change(self):
        # Nothing is marked: the box shows "red" from the start, and choosing it runs no onchange.
        script = ["wait 300"] + self.tap(140, 60) + self.tap(140, 82)
        chosen = self.shot(script, after_ms=1800)
        self.assertTrue(near(self.marker(chosen), RED), self.marker(chosen))


# A settings panel hidden at load (display none) and shown by a script, and the same panel shown at
# load: its text area, text field and submit button have their host controls' sizes either way.
PANEL_PAGE = """<!DOCTYPE html><html><head><style>body { margin: 0; background: #fff } #p { display: %s }</style></head>
<body onload="%s"><div><input value="ab" size="6"></div>
<div id="p"><textarea cols="8" rows="2">x</textarea><br><input value="ab" size="6"><br>
<input type="submit" value="Go"><button>Go</button></div></body></html>"""


class ShownPanelWidget(PlayerTest):
    PREFIX = "tobrel_formshown_"

    def make_package(self):
        return self.widget("shown", PANEL_PAGE % (
            "none", "setTimeout(function () { document.getElementById('p').style.display = 'block' }, 100)"))

    def test_controls_shown_by_a_script_are_drawn_as_those_shown_at_load(self):
        shown = self.shot(after_ms=1300)
        self.package = self.widget("visible", PANEL_PAGE % ("block", ""))
        visible = self.shot(after_ms=1300)
        self.assertEqual(differences(shown, visible, [status_strip(shown.size)]), (0, None))


# A list box of four rows with no option marked. Each change counts in the marker's red and shows
# the chosen option in its green; the marker stays blue while nothing changes. A deliberate
# deviation from desktop browsers, which show such a list with nothing selected (selectedIndex -1):
# a single list here always shows a choice, its first enabled option, and the select holds it.
LIST_PAGE = """<!DOCTYPE html><html><body style="margin:0;background:#fff"><select id=s size=4
style="position:absolute;left:10px;top:10px;width:100px" onchange="n++;
document.getElementById('o').style.background='rgb('+n*40+','+this.selectedIndex*40+',0)'">
<option>a<option>b<option>c<option>d<option>e</select>
<div id=o style="position:absolute;left:0;top:150px;width:240px;height:40px;background:#00f"></div>
<script>var n = 0;</script></body></html>"""


class ListBoxWidget(PlayerTest):
    PREFIX = "tobrel_formlist_"

    def make_package(self):
        return self.widget("list", LIST_PAGE)

    def setUp(self):
        super().setUp()
        first = self.shot()
        self.top = page_top(first, BLUE)
        self.first = first

    def marker(self, image):
        return image.getpixel((120, self.top + 170))

    def selected_ink(self, image, row):
        """Pixels of the list's selection colours (blues) in a row of the list box (18 pixels each)."""
        y = self.top + 12 + row * 18
        return sum(1 for (r, g, b) in image.crop((14, y, 100, y + 16)).getdata() if b - r > 60)

    def tap(self, row):
        y = self.top + 12 + row * 18 + 6
        return ["down 30 %d" % y, "up 30 %d" % y]

    def test_the_first_option_is_chosen_from_the_start_and_a_tap_on_it_is_no_change(self):
        self.assertGreater(self.selected_ink(self.first, 0), 50)
        self.assertEqual(self.selected_ink(self.first, 1), 0)
        tapped = self.shot(["wait 300"] + self.tap(0) + ["wait 500"], after_ms=2500)
        self.assertTrue(near(self.marker(tapped), BLUE), self.marker(tapped))

    def test_a_marked_option_takes_the_choice_over_and_a_tap_on_it_is_no_change(self):
        self.package = self.widget("marked", LIST_PAGE.replace("<option>b", "<option selected>b"))
        first = self.shot()
        self.assertEqual(self.selected_ink(first, 0), 0)
        self.assertGreater(self.selected_ink(first, 1), 50)
        tapped = self.shot(["wait 300"] + self.tap(1) + ["wait 500"], after_ms=2500)
        self.assertTrue(near(self.marker(tapped), BLUE), self.marker(tapped))

    def test_a_tap_and_enter_on_another_option_are_one_change_each(self):
        # b by a tap, Enter on b again (no change), two rows down and Enter: d.
        script = ["wait 300"] + self.tap(1) + ["wait 300", "key 13", "key 40", "key 40", "key 13", "wait 500"]
        chosen = self.shot(script, after_ms=2500)
        self.assertTrue(near(self.marker(chosen), (80, 120, 0)), self.marker(chosen))


if __name__ == "__main__":
    unittest.main()
