#!/usr/bin/env python3
"""The player driven as a new user drives it, through input scripts and a second start: the soft
keys after a tap on a widget; the manager's Open and Uninstall under --answer, worked from their
soft keys; a widget opened from the manager selected and taking the keys; Tab through
a form past its text fields; a hand-over answered while the running player's question waits; a closed widget that leaves the player free for the next package, and
a package handed over while the player is busy copied, never moved, and kept when its install is
declined.

Usage: user_paths_test.py PROGRAM SAMPLES_DIR"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from PIL import Image, ImageChops

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

F1, F2, UP, DOWN, RETURN, ESCAPE, TAB = 112, 113, 38, 40, 13, 27, 9
HELLO_BACKGROUND = (0xF4, 0xF0, 0xE6)  # the hello sample's body background
STRIP = 26                             # the status strip's height at 240x320


TABS_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/tabs" version="1.0" width="200" height="200">
  <name>tabs</name>
</widget>
"""
TABS_PAGE = """<!DOCTYPE html><html><body style="margin:8px;background:#fff">
<p><input id="a" value="one" onfocus="document.body.style.background='#0000ff'"></p>
<p><input id="b" value="two" onfocus="document.body.style.background='#00ff00'"></p>
<p><button id="c" onfocus="document.body.style.background='#ff0000'">three</button></p>
</body></html>"""


def script(*events):
    """An input script: each event a tuple ("key", vk), ("tap", x, y) or ("wait", ms)."""
    lines = ["wait 500"]
    for event in events:
        if event[0] == "tap":
            lines += ["down %d %d" % event[1:], "up %d %d" % event[1:]]
        else:
            lines.append("%s %d" % event)
        lines.append("wait 200")
    return "\n".join(lines) + "\n"


def sample(name):
    return os.path.join(SAMPLES, name + ".wgt")


def below_strip(image):
    """The screen without the status strip, whose icons are the host's."""
    return image.crop((0, STRIP, image.size[0], image.size[1]))


class UserPaths(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_paths_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, TOBREL_HOME=os.path.join(self.home, "data"))
        self.runs = 0

    def shot(self, events, *args, answer="yes", home=None):
        """Runs the player headless with the input script and answers (its run, its screenshot)."""
        self.runs += 1
        base = os.path.join(self.home, "run%d" % self.runs)
        with open(base + ".input", "w") as f:
            f.write(script(*events))
        env = self.env if home is None else dict(self.env, TOBREL_HOME=home)
        command = [PROGRAM, "--headless", "--input", base + ".input", "--screenshot", base + ".png",
                   "--after-ms", "4000", "--exit-after-shot"]
        if answer is not None:
            command += ["--answer", answer]
        run = subprocess.run(command + list(args), env=env, capture_output=True, text=True, timeout=120,
                             stdin=subprocess.DEVNULL)
        image = Image.open(base + ".png").convert("RGB") if os.path.exists(base + ".png") else None
        return run, image

    def start_player(self, events, *args):
        """A player that keeps running: its script has run once its screenshot is written."""
        base = os.path.join(self.home, "first")
        with open(base + ".input", "w") as f:
            f.write(script(*events))
        log = open(base + ".err", "w+")
        self.addCleanup(log.close)
        player = subprocess.Popen([PROGRAM, "--headless", "--answer", "yes", "--input", base + ".input",
                                   "--screenshot", base + ".png", "--after-ms", "4000"] + list(args),
                                  env=self.env, stderr=log, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

        def stop():
            if player.poll() is None:
                player.send_signal(signal.SIGTERM)
                player.wait(timeout=60)
        self.addCleanup(stop)
        self.wait_for_line(player, log.name, "screenshot written")
        return player, log.name

    def wait_for_line(self, player, path, texts, count=1):
        """Waits until the player's standard error holds one of the texts count times."""
        texts = (texts,) if isinstance(texts, str) else texts
        deadline = time.time() + 60
        while all(open(path).read().count(text) < count for text in texts):
            self.assertIsNone(player.poll(), open(path).read())
            self.assertLess(time.time(), deadline, open(path).read())
            time.sleep(0.05)

    def assert_desktop(self, image):
        """No widget window left on the screen: its page's background is gone from the middle."""
        self.assertNotEqual(image.getpixel((120, 150)), HELLO_BACKGROUND)

    # ---- soft keys after a tap ----

    def test_soft_keys_open_their_menus_after_a_tap(self):
        tap = ("tap", 120, 150)
        _, untouched = self.shot([("key", F2)], sample("hello"))
        _, tapped = self.shot([tap, ("key", F2)], sample("hello"))
        # The Menu pop-up over the bar, as before any tap.
        self.assertIsNone(ImageChops.difference(below_strip(untouched), below_strip(tapped)).getbbox())
        # Operation > Close (its last item) after a tap closes the tapped widget; the bar stays.
        _, closed = self.shot([tap, ("key", F1), ("key", UP), ("key", RETURN)], sample("hello"))
        _, desktop = self.shot([("key", F1), ("key", UP), ("key", RETURN)], sample("hello"))
        self.assert_desktop(closed)
        self.assertIsNone(ImageChops.difference(below_strip(desktop), below_strip(closed)).getbbox())

    # ---- the manager's dialogs under --answer ----

    def test_the_managers_dialogs_work_from_their_soft_keys(self):
        menu_open = [("key", F2), ("key", RETURN)]
        menu_uninstall = [("key", F2), ("key", DOWN), ("key", 39), ("key", UP), ("key", RETURN)]
        _, widget = self.shot([], sample("hello"))
        # Open: hello unticked and OK on the left soft key closes it.
        _, closed = self.shot(menu_open + [("key", 32), ("key", F1)], sample("hello"))
        self.assert_desktop(closed)
        # Uninstall: Cancel on the right soft key leaves the widget as it was.
        _, cancelled = self.shot(menu_uninstall + [("key", F2)], sample("hello"))
        self.assertIsNone(ImageChops.difference(below_strip(widget), below_strip(cancelled)).getbbox())
        # The Uninstall button above the soft keys, and the left soft key, uninstall the selected
        # widget after the question --answer answers (hello given again installs it again).
        storage = os.path.join(self.env["TOBREL_HOME"], "storage")
        for how in (("tap", 172, 277), ("key", F1)):
            with self.subTest(how=how):
                run, gone = self.shot(menu_uninstall + [how], sample("hello"))
                self.assertIn("Uninstall? -> Yes", run.stderr)
                self.assertIn("Information: Uninstalled.", run.stderr)
                self.assert_desktop(gone)
                self.assertEqual([n for n in os.listdir(storage) if n.endswith(".wgt")], [])

    # ---- Tab through a form ----

    def test_tab_goes_on_through_the_form_after_a_text_field(self):
        package = os.path.join(self.home, "tabs.wgt")
        with zipfile.ZipFile(package, "w") as z:
            z.writestr("config.xml", TABS_CONFIG)
            z.writestr("index.html", TABS_PAGE)
        # Down and Return make the widget take keys; each Tab then focuses the next control, whose
        # onfocus paints the page in its colour, and the order wraps round.
        for tabs, colour in ((1, (0, 0, 255)), (2, (0, 255, 0)), (3, (255, 0, 0)), (4, (0, 0, 255))):
            with self.subTest(tabs=tabs):
                _, image = self.shot([("key", DOWN), ("key", RETURN)] + [("key", TAB)] * tabs, package)
                self.assertEqual(image.getpixel((150, 200)), colour)

    # ---- a widget opened by the manager ----

    def test_a_widget_opened_from_the_manager_is_the_one_the_keys_and_commands_reach(self):
        self.shot([], sample("table"))  # installed, so that the manager lists it beside hello
        open_table = [("key", F2), ("key", RETURN), ("key", DOWN), ("key", 32), ("key", F1)]
        # Return makes the new widget take keys: the bar's right soft key becomes "Jump out", as
        # after Down and Return on a widget opened at start.
        _, jumped = self.shot(open_table + [("key", RETURN)], sample("hello"))
        _, reference = self.shot([("key", DOWN), ("key", RETURN)], sample("hello"))
        bar = (0, 294, 240, 320)
        self.assertIsNone(ImageChops.difference(jumped.crop(bar), reference.crop(bar)).getbbox())
        # Operation > Close closes the new widget; the earlier one stays.
        _, closed = self.shot(open_table + [("key", F1), ("key", UP), ("key", RETURN)], sample("hello"))
        self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(closed.getpixel((120, 250)), HELLO_BACKGROUND)))

    # ---- hand-over to a running player ----

    def test_a_hand_over_is_taken_while_the_players_question_waits(self):
        master, slave = pty.openpty()
        # No --answer: the install question waits on the first player's terminal.
        player = subprocess.Popen([PROGRAM, "--headless"], env=self.env, stdin=slave, stderr=slave,
                                  stdout=subprocess.DEVNULL)
        os.close(slave)
        self.addCleanup(os.close, master)

        def stop():
            if player.poll() is None:
                player.send_signal(signal.SIGTERM)
                player.wait(timeout=60)
        self.addCleanup(stop)
        text = b""

        def read_until(wanted):
            nonlocal text
            deadline = time.time() + 60
            while wanted not in text:
                ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.time()))
                self.assertTrue(ready, text.decode(errors="replace"))
                text += os.read(master, 4096)
        read_until(b"tobrel: up on")
        second = subprocess.Popen([PROGRAM, "--headless", sample("table")], env=self.env, stderr=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, text=True)
        read_until(b"Yes or No? [y/n] ")
        # The sender is answered while the question is open, and says the player took the package.
        _, said = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 0, said)
        self.assertIn("the running player takes", said)
        self.assertNotIn("did not take", said)
        os.write(master, b"y\n")
        read_until(b"Information: Installed.")

    # ---- a closed widget and the packages handed over ----

    def test_a_closed_widget_leaves_the_player_free_for_the_next_package(self):
        player, log = self.start_player([("key", F1), ("key", UP), ("key", RETURN)], sample("hello"))
        mine = os.path.join(self.home, "mine")
        os.makedirs(mine)
        shutil.copy(sample("table"), mine)
        second = subprocess.run([PROGRAM, "--headless", os.path.join(mine, "table.wgt")], env=self.env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_for_line(player, log, ("Information: Installed.", "Install on next start"), 2)
        self.assertNotIn("Install on next start", open(log).read())
        self.assertTrue(os.path.exists(os.path.join(mine, "table.wgt")))

    def test_a_docked_widget_closed_leaves_the_manager_working(self):
        # Operation > Dock, Operation > Close from the dock, then Menu > Open, hello ticked and OK:
        # the player is free again and the manager's soft keys work.
        dock_and_close = [("key", F1), ("key", RETURN), ("key", F1), ("key", UP), ("key", RETURN)]
        _, image = self.shot(dock_and_close + [("key", F2), ("key", RETURN), ("key", 32), ("key", F1)],
                             sample("hello"))
        self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(image.getpixel((120, 250)), HELLO_BACKGROUND)))

    def test_a_package_handed_to_a_busy_player_is_copied_and_kept(self):
        # Menu > Options > About stays open: the player is busy when the package comes.
        player, log = self.start_player([("key", F2), ("key", UP), ("key", UP), ("key", UP), ("key", 39),
                                         ("key", UP), ("key", RETURN)], sample("hello"))
        mine = os.path.join(self.home, "mine")
        os.makedirs(mine)
        package = os.path.join(mine, "table.wgt")
        shutil.copy(sample("table"), package)
        second = subprocess.run([PROGRAM, "--headless", package], env=self.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_for_line(player, log, "Install on next start.")
        player.send_signal(signal.SIGTERM)
        self.assertEqual(player.wait(timeout=60), 0)
        pending = os.path.join(self.env["TOBREL_HOME"], "tmp00", "table.wgt")
        self.assertTrue(os.path.exists(pending))
        self.assertTrue(os.path.exists(package))
        # Declined at the next start: the player's copy goes, the user's file stays.
        run, _ = self.shot([], answer="no")
        self.assertIn("Confirm: Install table.wgt? -> No", run.stderr)
        self.assertFalse(os.path.exists(pending))
        with open(package, "rb") as mine_now, open(sample("table"), "rb") as original:
            self.assertEqual(mine_now.read(), original.read())


if __name__ == "__main__":
    unittest.main()
