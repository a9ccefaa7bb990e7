#!/usr/bin/env python3
"""The player at a real screen: each test starts `tobrel` in its host window on a virtual X server
(Xvfb) with a data folder of its own and drives it as a user would, with synthetic input through the
X test extension (xdotool): the soft keys and the menus' commands, a tap on a widget, the settings
dialog, copy and paste with the desktop's clipboard, dragging a floating widget, Tab through a form,
the manager's dialogs and a hand-over while a widget closes. What it checks is what the window shows
(read back with xwd) and what the data folder holds. It waits for the player's own signals: a line
in its log, the window showing what a step changes, a file written; the waits are bounded only so
that a hung player fails.

Usage: x_screen_test.py PROGRAM SAMPLES_DIR"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from golden_pictures import fitting_copy, status_strip
from x_display import VirtualDisplay, clipboard_text, read_xwd, serve_clipboard, wait_for_line

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

WIDTH, HEIGHT = 240, 320
BAR_TOP = HEIGHT - 26          # the soft-key bar across the bottom
STRIP_BOTTOM = 26              # the task-bar (status) strip across the top
DESKTOP_BLUE_MAX = (90, 130, 255)  # the widget desktop's background is blue: red and green low

# A widget page with a form of text fields and buttons, for Tab.
FORM_PAGE = b"""<!DOCTYPE html><html><head><title>Form</title>
<style>body{margin:4px;background:#fff} input,button{display:block;margin:6px}</style></head>
<body><a href="#e" id="top">first</a><input id="a" value="one"><input id="b" value="two">
<button id="c">three</button><input id="d" value="four"><button id="e">five</button><div id="s">-</div>
<script>var ids = ["top", "a", "b", "c", "d", "e"];
for (var i = 0; i < ids.length; i++)
  document.getElementById(ids[i]).onfocus = function () { document.getElementById("s").innerHTML = this.id; };
</script></body></html>"""
FORM_CONFIG = b"""<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://example.org/form" version="1.0" width="200" height="220">
<name>Form</name></widget>"""


def registry_number(path, name):
    """A number value of the settings file: the value's name, its type and size words, the number."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(name.encode() + b"\x04\x00\x00\x00\x04\x00\x00\x00")
    if at < 0:
        return None
    start = at + len(name) + 8
    return int.from_bytes(data[start:start + 4], "little")


def package(folder, name, files):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, "w") as z:
        for member, data in files.items():
            z.writestr(member, data)
    return path


class Player:
    """One player in its host window; its log is its standard error."""

    def __init__(self, test, display, home, args, answer="yes"):
        self.test, self.display, self.home = test, display, home
        self.log = os.path.join(home, "player.err")
        self.env = display.environment(dict(os.environ, TOBREL_HOME=home))
        command = [PROGRAM, "--scale", "1"] + (["--answer", answer] if answer else []) + args
        with open(self.log, "w") as err:
            self.process = subprocess.Popen(command, env=self.env, stderr=err, stdout=subprocess.DEVNULL)
        wait_for_line(self.log, "tobrel: up on", self.process)
        # This player's own window: an earlier player's may not be gone yet.
        found = self.xdo_out("search", "--sync", "--pid", str(self.process.pid), "--name", "^tobrel$")
        self.window = found.split()[0]
        self.xdo("windowfocus", "--sync", self.window)

    def xdo(self, *words):
        subprocess.run(["xdotool"] + list(words), env=dict(os.environ, DISPLAY=self.display.name), check=True,
                       timeout=60)

    def xdo_out(self, *words):
        return subprocess.run(["xdotool"] + list(words), env=dict(os.environ, DISPLAY=self.display.name), check=True,
                              capture_output=True, text=True, timeout=60).stdout

    def keys(self, *names):
        self.xdo("key", "--delay", "30", *names)

    def tap(self, x, y):
        self.xdo("mousemove", "--window", self.window, str(x), str(y))
        self.xdo("click", "1")

    def drag(self, points):
        x, y = points[0]
        self.xdo("mousemove", "--window", self.window, str(x), str(y))
        self.xdo("mousedown", "1")
        for x, y in points[1:]:
            self.xdo("mousemove", "--window", self.window, str(x), str(y))
        self.xdo("mouseup", "1")

    def screen(self):
        dump = os.path.join(self.home, "window.xwd")
        subprocess.run(["xwd", "-display", self.display.name, "-id", self.window, "-silent", "-out", dump],
                       check=True, timeout=60)
        return read_xwd(dump)

    def until(self, what, condition, seconds=60):
        """Waits until the window shows what the condition looks for; the screen then."""
        deadline = time.time() + seconds
        while True:
            image = self.screen()
            if condition(image):
                return image
            if self.process.poll() is not None:
                raise AssertionError("the player ended before %s" % what)
            if time.time() > deadline:
                if os.environ.get("TOBREL_XSCREEN_KEEP"):
                    image.save(os.path.join(os.environ["TOBREL_XSCREEN_KEEP"], what.replace(" ", "_") + ".png"))
                raise AssertionError("the window never showed %s" % what)
            time.sleep(0.03)

    def settled(self):
        """Waits until the window shows the same screen twice running (the status icons aside):
        the start's last paints are on it. The screen then."""
        last = self.screen()
        deadline = time.time() + 60
        while True:
            image = self.screen()
            if not differ(image, last, (0, 0, WIDTH, HEIGHT)):
                return image
            if time.time() > deadline:
                raise AssertionError("the window never settled")
            last = image

    def open_settings(self, start):
        """Menu > Options > Settings from the desktop as `start` shows it; the General page."""
        self.keys("F2", "Up", "Up", "Up", "Right", "Return")
        return self.changed_from(start, "the settings dialog")

    def back_to(self, start):
        """Waits until the window shows the desktop as `start` did (the status icons aside)."""
        self.until("the desktop again", lambda image: not differ(image, start, (0, STRIP_BOTTOM, WIDTH, HEIGHT)))

    def changed_from(self, before, what, box=(0, STRIP_BOTTOM, WIDTH, HEIGHT), seconds=60):
        """Waits until the window differs from `before` within the box (the status icons aside)."""
        return self.until(what, lambda image: differ(image, before, box), seconds)

    def line(self, text, start=0, seconds=120):
        return wait_for_line(self.log, text, self.process, seconds=seconds, start=start)

    def log_size(self):
        with open(self.log, errors="replace") as f:
            return len(f.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=60)
        with open(self.log, errors="replace") as f:
            self.test.assertEqual(status, 0, f.read())


def differ(a, b, box):
    left, top, right, bottom = box
    icons = status_strip((WIDTH, HEIGHT))
    pa, pb = a.load(), b.load()
    for y in range(top, bottom):
        for x in range(left, right):
            if icons[0] <= x <= icons[2] and icons[1] <= y <= icons[3]:
                continue
            if pa[x, y] != pb[x, y]:
                return True
    return False


def desktop_blue(pixel):
    return pixel[0] <= DESKTOP_BLUE_MAX[0] and pixel[1] <= DESKTOP_BLUE_MAX[1] and pixel[2] >= 100


class RealScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_xscreen_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.files = tempfile.mkdtemp(prefix="tobrel_xfiles_")
        self.addCleanup(shutil.rmtree, self.files, True)

    def start(self, args, answer="yes", painted=True):
        player = Player(self, self.display, self.home, args, answer)
        self.addCleanup(lambda: player.process.poll() is None and player.process.kill())
        if painted:
            player.line("a widget window painted")
            player.settled()
        return player

    # --- the menus, the settings dialog, a tap --------------------------------------------------

    def test_menus_settings_and_about(self):
        player = self.start([os.path.join(SAMPLES, "table.wgt")])
        start = player.screen()
        # Menu (F2) opens its pop-up above the bar; Escape closes it again.
        opened = (WIDTH // 2, 140, WIDTH, BAR_TOP)
        player.keys("F2")
        player.changed_from(start, "the Menu pop-up", opened)
        player.keys("Escape")
        player.until("the pop-up closed", lambda image: not differ(image, start, opened))
        # Menu > Options > About: the full-screen about dialog, OK (F1) back to the desktop.
        player.keys("F2", "Up", "Up", "Up", "Right", "Up", "Return")
        player.changed_from(start, "the about dialog", (0, STRIP_BOTTOM, WIDTH, 120))
        player.keys("F1")
        player.back_to(start)
        # Menu > Options > Settings, the Security page, "Allow network access" off, OK: saved.
        settings = os.path.join(self.home, "registry.dat")
        general = player.open_settings(start)
        player.keys("F2", "Up", "Up", "Return")  # the pages menu: Security
        security = player.changed_from(general, "the Security page")
        player.keys("space")  # its first check box has the focus
        player.changed_from(security, "the check box cleared")
        player.keys("F1")
        player.back_to(start)
        self.assertEqual(registry_number(settings, "NetAccess"), 0)
        player.stop()

    def test_key_navigation_is_offered_by_the_settings_dialog(self):
        # General page: its last row is the key-navigation check box; a tap ticks it, and the page
        # shows it ticked when the dialog is opened again after OK.
        player = self.start([os.path.join(SAMPLES, "hello.wgt")])
        start = player.screen()
        general = player.open_settings(start)
        # The page's last row, from the bottom up: the first pixels that are not the page's white.
        rows = [y for y in range(BAR_TOP - 1, 150, -1) if general.getpixel((WIDTH // 2, y)) != (255, 255, 255)]
        self.assertTrue(rows, "no check box on the General page's last row")
        row = [y for y in rows if rows[0] - y < 30 and general.getpixel((WIDTH // 2, y)) != (255, 255, 255)]
        box_y = (row[0] + row[-1]) // 2
        player.tap(19, box_y)
        box = (12, box_y - 4, 26, box_y + 4)  # the box itself: the focus frame goes around the label
        ticked = player.changed_from(general, "the box ticked", box)
        player.keys("F1")
        player.back_to(start)
        player.open_settings(start)
        # The dialog first differs from the desktop while it is still being drawn: its box shows the
        # tick once drawn (a tick that was not kept never shows, and the wait's bound ends the test).
        again = player.until("the tick kept", lambda image: not differ(image, ticked, box))
        self.assertTrue(differ(again, general, box))
        player.stop()

    def test_soft_keys_after_a_tap(self):
        player = self.start([os.path.join(SAMPLES, "table.wgt")])
        player.tap(60, 140)
        tapped = player.screen()
        # Operation (F1) opens its pop-up; the bar stays.
        player.keys("F1")
        shown = player.changed_from(tapped, "the Operation pop-up", (0, 120, WIDTH // 2 + 20, BAR_TOP), seconds=10)
        self.assertFalse(differ(shown, tapped, (0, BAR_TOP, WIDTH, HEIGHT)), "the soft-key bar went")
        player.stop()

    # --- the clipboard ------------------------------------------------------------------------------

    def test_copy_and_paste_reach_the_x_clipboard(self):
        # The settings dialog's User page: its user name field has the focus.
        player = self.start([os.path.join(SAMPLES, "hello.wgt")])
        start = player.screen()
        general = player.open_settings(start)
        player.keys("F2", "Down", "Down", "Return")
        user = player.changed_from(general, "the User page")
        player.xdo("type", "--delay", "30", "someone")
        typed = player.changed_from(user, "the name typed")
        # Copy: another program reads the text from the desktop's clipboard.
        player.keys("ctrl+a", "ctrl+c")
        self.wait_clipboard("someone")
        # Paste: another program's text, with Ctrl+V (not a "v" typed), and copied back once that
        # program is gone; OK saves it as the user name.
        owner = serve_clipboard(self.display.name, "from elsewhere")
        player.keys("ctrl+a", "ctrl+v")
        player.changed_from(typed, "the pasted text")
        owner.stdin.close()
        owner.wait(timeout=60)
        owner.stdout.close()
        player.keys("ctrl+a", "ctrl+c")
        self.wait_clipboard("from elsewhere")
        player.keys("F1")
        player.back_to(start)
        with open(os.path.join(self.home, "registry.dat"), "rb") as f:
            self.assertIn("from elsewhere".encode("utf-16-le"), f.read())
        player.stop()

    def wait_clipboard(self, text):
        """Waits until another program reads the text from the X clipboard (the player answers
        such requests from its own loop)."""
        deadline = time.time() + 60
        while clipboard_text(self.display.name) != text:
            if time.time() > deadline:
                self.assertEqual(clipboard_text(self.display.name), text)
            time.sleep(0.05)

    # --- dragging a floating widget -------------------------------------------------------------------

    def test_drag_repaints_what_it_left_and_keeps_off_the_status_strip(self):
        small = fitting_copy(os.path.join(SAMPLES, "hello.wgt"), self.files, (150, 150))
        player = self.start([small])
        start = player.screen()
        # Down and right: where the widget was shows the desktop again.
        player.drag([(60, 100), (80, 120), (100, 140), (130, 170), (150, 190)])
        moved = player.changed_from(start, "the widget moved")
        moved = player.until("the area left repainted", lambda image: desktop_blue(image.getpixel((20, 50))))
        self.assertNotEqual(moved.getpixel((20, 50)), (255, 255, 255))
        # Up past the top: the window stops below the status strip, which stays as it was.
        player.drag([(150, 190), (150, 160), (150, 100), (150, 40), (150, 2)])
        player.changed_from(moved, "the widget moved up")
        after = player.until("the widget at the top", lambda image: not desktop_blue(image.getpixel((150, 40))))
        self.assertFalse(differ(after, moved, (0, 0, WIDTH, STRIP_BOTTOM)), "the status strip was covered")
        player.stop()

    # --- the dock ------------------------------------------------------------------------------------

    def test_dock_shows_the_packages_default_icon(self):
        # A red disc as icon.png, named by no <icon> element: the dock's slot shows it.
        import io
        from PIL import Image, ImageDraw
        icon = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
        ImageDraw.Draw(icon).ellipse((4, 4, 44, 44), fill=(255, 0, 0, 255))
        data = io.BytesIO()
        icon.save(data, "PNG")
        config = FORM_CONFIG.replace(b"/form", b"/red").replace(b'height="220"', b'height="120"')
        red = package(self.files, "red.wgt", {"config.xml": config, "index.html": b"<html><body>red</body></html>",
                                              "icon.png": data.getvalue()})
        player = self.start([red])

        def red_in_dock(screen):
            dock = [screen.getpixel((x, y)) for x in range(0, WIDTH) for y in range(BAR_TOP - 40, BAR_TOP)]
            return any(r > 200 and g < 60 and b < 60 for r, g, b in dock)

        player.until("the red icon in the dock", red_in_dock)
        player.stop()

    # --- Tab through a form ---------------------------------------------------------------------------

    def test_tab_through_a_form(self):
        form = package(self.files, "form.wgt", {"config.xml": FORM_CONFIG, "index.html": FORM_PAGE})
        player = self.start([form])
        player.tap(150, 200)  # below the form; Enter makes the widget take the keys
        tapped = player.screen()
        player.keys("Return")
        screen = player.changed_from(tapped, "the widget active", seconds=10)
        # The link, the two fields, the button after them (focus leaving a text field), the field; each
        # focused element writes its id below the form (a focused button draws no ring).
        for step in range(5):
            player.keys("Tab")
            screen = player.changed_from(screen, "focus moved by Tab %d" % (step + 1), seconds=10)
        player.stop()

    # --- the manager and a hand-over ------------------------------------------------------------------

    def test_manager_open_dialog_under_answer(self):
        player = self.start([os.path.join(SAMPLES, "hello.wgt")])
        start = player.screen()
        player.keys("F2", "Return")  # Menu > Open: the dialog's own soft keys (OK, Cancel) replace the bar's
        player.changed_from(start, "the Open dialog", (0, BAR_TOP, WIDTH, HEIGHT), seconds=20)
        player.keys("Escape")
        player.stop()

    def test_hand_over_after_a_widget_closed_keeps_the_users_file(self):
        player = self.start([os.path.join(SAMPLES, "hello.wgt")])
        start = player.screen()
        player.keys("F1", "Up", "Return")  # Operation > Close
        closed = player.changed_from(start, "the widget closed")
        users = os.path.join(self.files, "table.wgt")
        shutil.copy(os.path.join(SAMPLES, "table.wgt"), users)
        mark = player.log_size()
        second = subprocess.run([PROGRAM, "--answer", "yes", users], env=player.env, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        # The player says "painted" for its first widget only: the handed-over one is seen installed
        # and then on the screen.
        player.line("Information: Installed.", start=mark, seconds=20)
        player.changed_from(closed, "the handed-over widget")
        self.assertTrue(os.path.exists(users), "the user's package was taken away")
        self.assertFalse(os.path.exists(os.path.join(self.home, "tmp00", "table.wgt")))
        player.stop()

    # --- idle ---------------------------------------------------------------------------------------

    def test_idle_player_sleeps(self):
        player = self.start([os.path.join(SAMPLES, "hello.wgt")])
        player.screen()

        def cpu():
            with open("/proc/%d/stat" % player.process.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        # The span is what is measured: an idle player in its window takes next to no processor
        # (before it slept, it drew 60 frames a second and took about half a core).
        before, began = cpu(), time.monotonic()
        time.sleep(2)
        share = (cpu() - before) / (time.monotonic() - began)
        self.assertLess(share, 0.10, "the idle windowed player took %.0f %% of a core" % (100 * share))
        player.stop()


if __name__ == "__main__":
    unittest.main()
