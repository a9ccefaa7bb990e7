#!/usr/bin/env python3
"""The player given a widget package: installed once into the store of a fresh data folder, opened in
a widget window and painted on the device screen; the broken samples refused with their messages and
a store left as it was; a declined question; a package handed to a player that runs already; the
packages waiting in the data folder's tmp00/ and contents/ folders; questions on a terminal; the
widgets open when the player was stopped reopened at its next start; files that are no packages; a
stored package damaged since its install told once when its widget opens.

Usage: widget_install_test.py PROGRAM SAMPLES_DIR"""
import functools
import http.server
import os
import pty
import struct
import select
import shutil
import threading
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from PIL import Image

from golden_pictures import outside_status_strip

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

HELLO_BACKGROUND = (0xF4, 0xF0, 0xE6)  # body { background: #f4f0e6 }
HELLO_HEADING = (0x20, 0x50, 0xA0)     # h1 { color: #2050a0 }


def near(pixel, colour):
    """The colour as the 16-bit back buffer holds it: each channel within 8 of its 8-bit value."""
    return all(abs(a - b) <= 8 for a, b in zip(pixel, colour))


def sample(name):
    return os.path.join(SAMPLES, name + ".wgt")


def snapshot(folder):
    """Every file under the folder with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def text_of(path):
    with open(path) as f:
        return f.read()


def damage_method(path, member):
    """Gives the member of the zip file an unknown compression method (99), in its directory entry and
    its local header."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    end = data.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        n, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46:at + 46 + n].decode() == member:
            struct.pack_into("<H", data, at + 10, 99)
            struct.pack_into("<H", data, struct.unpack_from("<I", data, at + 42)[0] + 8, 99)
        at += 46 + n + extra + comment
    with open(path, "wb") as f:
        f.write(bytes(data))


def packages(home):
    """The widget packages in the store."""
    storage = os.path.join(home, "storage")
    if not os.path.isdir(storage):
        return []
    return sorted(n for n in os.listdir(storage) if n.endswith(".wgt"))


class WidgetInstall(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_install_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, TOBREL_HOME=self.home)

    def run_player(self, *args, answer="yes", after_ms=2500):
        shot = os.path.join(self.home, "shot.png")
        if os.path.exists(shot):
            os.remove(shot)
        command = [PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms), "--exit-after-shot"]
        if answer is not None:
            command += ["--answer", answer]
        # No terminal on standard input: a question takes the --answer default.
        run = subprocess.run(command + list(args), env=self.env, capture_output=True, text=True, timeout=120,
                             stdin=subprocess.DEVNULL)
        return run, shot

    def assert_hello_shown(self, shot):
        image = Image.open(shot).convert("RGB")
        self.assertEqual(image.size, (240, 320))
        # The page's background fills the widget window below the page's text.
        for point in ((200, 250), (20, 280), (230, 230)):
            self.assertTrue(near(image.getpixel(point), HELLO_BACKGROUND), (point, image.getpixel(point)))
        # The heading is drawn in its colour near the top of the window.
        heading = sum(1 for x in range(0, 240) for y in range(26, 70) if near(image.getpixel((x, y)), HELLO_HEADING))
        self.assertGreater(heading, 100)
        # Lines are broken at the widths they are drawn with: no text ink right of the body's content
        # edge (240 less the body's 8-pixel margin).
        ink = [(x, y) for x in range(232, 240) for y in range(26, 320 - 26)  # above the soft-key bar
               if not near(image.getpixel((x, y)), HELLO_BACKGROUND)]
        self.assertEqual(ink, [])

    def test_installs_once_and_shows_the_page(self):
        run, shot = self.run_player(sample("hello"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Confirm: Install this widget? Download size : 1 KB -> Yes", run.stderr)
        self.assertIn("Information: Installed.", run.stderr)
        self.assert_hello_shown(shot)
        installed = packages(self.home)
        self.assertEqual(len(installed), 1, installed)
        # The file given stays where it is.
        self.assertTrue(os.path.exists(sample("hello")))
        # A second run finds it installed and opens it as it is.
        again, shot = self.run_player(sample("hello"))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("Latest version is already installed", again.stderr)
        self.assertNotIn("Information: Installed.", again.stderr)
        self.assert_hello_shown(shot)
        self.assertEqual(packages(self.home), installed)

    def test_clock_shows_the_time_as_it_passes(self):
        # The clock's script writes the time into its face every second: two screenshots 2.2 s
        # apart differ, and only inside the face.
        run, shot = self.run_player(sample("clock"), after_ms=1500)
        self.assertEqual(run.returncode, 0, run.stderr)
        first = Image.open(shot).convert("RGB")
        again, shot = self.run_player(sample("clock"), after_ms=3700)
        self.assertEqual(again.returncode, 0, again.stderr)
        second = Image.open(shot).convert("RGB")
        changed = outside_status_strip([(x, y) for y in range(320) for x in range(240)
                                        if first.getpixel((x, y)) != second.getpixel((x, y))], first.size)
        self.assertTrue(changed, "the clock did not change")
        xs, ys = [x for x, _ in changed], [y for _, y in changed]
        # The face: 16 px from the sides, below the window's title strip, 68 px high.
        self.assertGreaterEqual(min(xs), 16)
        self.assertLessEqual(max(xs), 224)
        self.assertLess(max(ys) - min(ys), 68)

    def test_prefs_keeps_its_count_across_a_restart(self):
        # The prefs sample counts its starts in its widget preferences: a second start of the
        # player shows another count (the same picture would mean the count was lost).
        pictures = []
        for _ in range(2):
            run, shot = self.run_player(sample("prefs"), after_ms=1500)
            self.assertEqual(run.returncode, 0, run.stderr)
            pictures.append(Image.open(shot).convert("RGB"))
        changed = outside_status_strip([(x, y) for y in range(320) for x in range(240)
                                        if pictures[0].getpixel((x, y)) != pictures[1].getpixel((x, y))],
                                       pictures[0].size)
        self.assertTrue(changed, "the start count did not change")
        # Only the count changed: one line of text.
        self.assertLess(max(y for _, y in changed) - min(y for _, y in changed), 40)

    def test_broken_samples_leave_the_store_as_it_was(self):
        first, _ = self.run_player(sample("hello"))
        self.assertEqual(first.returncode, 0, first.stderr)
        before = snapshot(os.path.join(self.home, "storage"))
        for name, message in (("no_config", "Not config.xml in Package"), ("no_start", "Not index.html in Package")):
            run, shot = self.run_player(sample(name))
            self.assertEqual(run.returncode, 1, (name, run.stderr))
            self.assertIn(message, run.stderr, name)
            self.assertIn("Installation failed.", run.stderr, name)
            self.assertIn("no widget is open; ending", run.stderr, name)
            self.assertFalse(os.path.exists(shot), name)
            self.assertEqual(snapshot(os.path.join(self.home, "storage")), before, name)

    def test_each_refusal_names_its_cause(self):
        # Packages refused for their config.xml: the refusal names the real cause next to the box.
        def config(version, end):
            return ('<?xml version="1.0" encoding="UTF-8"?>\n<widget xmlns="http://www.w3.org/ns/widgets" '
                    'id="http://tobrel.example/refused" version="%s" width="100" height="100"><name>R</name>%s'
                    % (version, end))
        rows = (
            ("no config.xml", {}, "(-19): Not config.xml in Package", "Invalid package."),
            ("config.xml not closed", {"config.xml": config("1.0", "\n")}, "(-19): Invalid config.xml in Package",
             "Invalid package."),
            ("a date for a version", {"config.xml": config("2006-07-26", "</widget>")},
             "(-19): Invalid ID-Version in config", "Invalid package."),
        )
        given = tempfile.mkdtemp(prefix="tobrel_refused_")
        self.addCleanup(shutil.rmtree, given, True)
        for name, members, refusal, box in rows:
            path = os.path.join(given, "refused.wgt")
            with zipfile.ZipFile(path, "w") as package:
                package.writestr("index.html", "<p>refused</p>")
                for member, text in members.items():
                    package.writestr(member, text)
            run, _ = self.run_player(path)
            self.assertEqual(run.returncode, 1, (name, run.stderr))
            self.assertNotIn("Install this widget?", run.stderr, name)  # checked before it is asked
            self.assertIn("tobrel: the widget is refused " + refusal + "\n", run.stderr, name)
            self.assertIn("Error: " + box + " Installation failed.", run.stderr, name)
            self.assertEqual(packages(self.home), [], name)

    def test_declined_install_changes_nothing(self):
        for answer in ("no", None):  # --answer no, and no answer given: both decline
            run, _ = self.run_player(sample("table"), answer=answer)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("Download size : 1 KB -> No", run.stderr)
            self.assertIn("Information: Canceled installation.", run.stderr)
            self.assertEqual(packages(self.home), [])

    def test_running_player_takes_a_second_package(self):
        log = open(os.path.join(self.home, "first.err"), "w+")
        self.addCleanup(log.close)
        first = subprocess.Popen([PROGRAM, "--headless", "--answer", "yes", sample("hello")], env=self.env,
                                 stderr=log, stdout=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            while "Installed." not in open(log.name).read():
                self.assertIsNone(first.poll(), open(log.name).read())
                self.assertLess(time.time(), deadline, "the first player did not install hello")
                time.sleep(0.1)
            # Given from another folder by a relative name with blanks: the running player gets the
            # whole path, quoted.
            folder = os.path.join(self.home, "with blanks")
            os.makedirs(folder)
            shutil.copy(sample("table"), os.path.join(folder, "my table.wgt"))
            second = subprocess.run([PROGRAM, "--headless", "my table.wgt"], env=self.env, cwd=folder,
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertIn("the running player takes my table.wgt", second.stderr)
            # The player answers the hand-over once it has the path and installs after: its line
            # is the signal waited for.
            deadline = time.time() + 60
            while open(log.name).read().count("Information: Installed.") < 2:
                self.assertIsNone(first.poll(), open(log.name).read())
                self.assertLess(time.time(), deadline, open(log.name).read())
                time.sleep(0.05)
            self.assertEqual(len(packages(self.home)), 2, open(log.name).read())
        finally:
            first.send_signal(signal.SIGTERM)
            self.assertEqual(first.wait(timeout=60), 0)

    def test_downloads_over_http_with_progress(self):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=SAMPLES)
        handler.func.extensions_map = dict(handler.func.extensions_map, **{".wgt": "application/widget"})
        handler.func.log_message = lambda *args: None
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        address = "http://127.0.0.1:%d/" % server.server_address[1]
        run, shot = self.run_player(address + "hello.wgt")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Download size : ?? KB -> Yes", run.stderr)
        self.assertIn("Downloading...", run.stderr)
        self.assertIn("Information: Installed.", run.stderr)
        self.assert_hello_shown(shot)
        # A missing package is a communication error; nothing more is installed.
        missing, _ = self.run_player(address + "none.wgt")
        self.assertEqual(missing.returncode, 1, missing.stderr)
        self.assertIn("Communication error occurred. Installation failed.", missing.stderr)
        self.assertIn("the server answered HTTP status 404", missing.stderr)
        self.assertEqual(len(packages(self.home)), 1)

    def run_on_terminal(self, package, replies):
        """The player headless with a terminal on standard input and error: each reply is written
        once the question's choices are shown. The run and its terminal text."""
        shot = os.path.join(self.home, "shot.png")
        if os.path.exists(shot):
            os.remove(shot)
        master, slave = pty.openpty()
        player = subprocess.Popen([PROGRAM, "--headless", "--screenshot", shot, "--exit-after-shot", package],
                                  env=self.env, stdin=slave, stderr=slave, stdout=subprocess.DEVNULL)
        os.close(slave)
        text, prompts = b"", 0
        deadline = time.time() + 120
        try:
            while True:
                ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.time()))
                self.assertTrue(ready, text.decode(errors="replace"))
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the player has closed its side
                    break
                if not chunk:
                    break
                text += chunk
                while prompts < len(replies) and text.count(b"Yes or No? [y/n] ") > prompts:
                    if replies[prompts] is None:  # Ctrl+C at the question
                        player.send_signal(signal.SIGINT)
                    else:
                        os.write(master, replies[prompts].encode() + b"\n")
                    prompts += 1
        finally:
            os.close(master)
        return player.wait(timeout=60), text.decode(errors="replace").replace("\r\n", "\n"), shot

    def test_ctrl_c_at_a_question_closes_the_player_at_once(self):
        # The question does not wait for an answer once the player is told to close: it is
        # answered No and the close follows, nothing installed.
        code, text, _ = self.run_on_terminal(sample("hello"), [None])
        self.assertIn("Download size : 1 KB -> No (the player is closing)", text)
        self.assertEqual(text.count("Yes or No? [y/n] "), 1, text)
        self.assertNotIn("Installed.", text)
        self.assertEqual(packages(self.home), [])
        self.assertEqual(code, 0, text)

    def test_questions_are_asked_on_a_terminal(self):
        # The box's text and its buttons; an answer that is neither asks again; no cancels.
        code, text, _ = self.run_on_terminal(sample("hello"), ["maybe", "n"])
        self.assertEqual(code, 1, text)
        self.assertIn("Confirm: Install this widget?\nDownload size : 1 KB\nYes or No? [y/n] ", text)
        self.assertEqual(text.count("Yes or No? [y/n] "), 2, text)
        self.assertIn("Information: Canceled installation.", text)
        self.assertEqual(packages(self.home), [])
        # Yes installs and opens the widget.
        code, text, shot = self.run_on_terminal(sample("hello"), ["Y"])
        self.assertEqual(code, 0, text)
        self.assertIn("Download size : 1 KB -> Yes", text)
        self.assertIn("Information: Installed.", text)
        self.assertEqual(len(packages(self.home)), 1)
        self.assert_hello_shown(shot)

    def test_without_a_terminal_the_default_is_taken_and_said(self):
        run, _ = self.run_player(sample("hello"), answer=None)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("Download size : 1 KB -> No (no terminal to ask: the default answer", run.stderr)
        self.assertEqual(packages(self.home), [])

    def test_an_installed_widget_opens_without_a_question(self):
        first, _ = self.run_player(sample("hello"))
        self.assertEqual(first.returncode, 0, first.stderr)
        for answer in (None, "no"):
            again, shot = self.run_player(sample("hello"), answer=answer)
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertNotIn("Confirm:", again.stderr)
            self.assertIn("Latest version is already installed", again.stderr)
            self.assert_hello_shown(shot)
        self.assertEqual(len(packages(self.home)), 1)

    def test_a_package_damaged_since_its_install_is_told_once(self):
        # The stored package's start page made unreadable after the install: the widget still opens
        # (with nothing to show), and the user is told once, with the damaged widget's message.
        first, _ = self.run_player(sample("hello"))
        self.assertEqual(first.returncode, 0, first.stderr)
        [stored] = packages(self.home)
        damage_method(os.path.join(self.home, "storage", stored), "index.html")
        again, shot = self.run_player(sample("hello"))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("Latest version is already installed", again.stderr)
        self.assertEqual(again.stderr.count("Error: File is damaged. Cannot open this widget."), 1, again.stderr)
        self.assertEqual(again.stderr.count("tobrel: a widget file cannot load (-47): Damaged file in Package"), 1,
                         again.stderr)
        self.assertTrue(os.path.exists(shot))

    def test_widgets_open_at_a_signal_reopen_at_the_next_start(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            log = open(os.path.join(self.home, "first.err"), "w+")
            self.addCleanup(log.close)
            first = subprocess.Popen([PROGRAM, "--headless", "--answer", "yes", sample("hello")], env=self.env,
                                     stdin=subprocess.DEVNULL, stderr=log, stdout=subprocess.DEVNULL)
            deadline = time.time() + 60
            while "a widget window painted" not in text_of(log.name):
                self.assertIsNone(first.poll(), text_of(log.name))
                self.assertLess(time.time(), deadline, "hello was not shown")
                time.sleep(0.1)
            first.send_signal(stop)
            self.assertEqual(first.wait(timeout=60), 0)
            # No widget named: the one open at the end comes back.
            run, shot = self.run_player(answer=None)
            self.assertEqual(run.returncode, 0, (stop, run.stderr))
            self.assert_hello_shown(shot)

    def test_two_widgets_reopened_at_start_let_the_player_rest(self):
        # Two windows under the engine's one-window-a-step limit: the one waiting its turn must not
        # count as due for ever because its shown page keeps its complete load; else the engine never
        # sleeps, the queue never empties and no screenshot is taken.
        for name in ("hello", "clock"):
            log = open(os.path.join(self.home, name + ".err"), "w+")
            self.addCleanup(log.close)
            first = subprocess.Popen([PROGRAM, "--headless", "--answer", "yes", sample(name)], env=self.env,
                                     stdin=subprocess.DEVNULL, stderr=log, stdout=subprocess.DEVNULL)
            deadline = time.time() + 60
            while "a widget window painted" not in text_of(log.name):
                self.assertIsNone(first.poll(), text_of(log.name))
                self.assertLess(time.time(), deadline, name + " was not shown")
                time.sleep(0.1)
            first.send_signal(signal.SIGTERM)
            self.assertEqual(first.wait(timeout=60), 0)
        run, shot = self.run_player(answer=None)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("screenshot written", run.stderr)

    def test_files_that_are_no_packages_are_refused_with_their_cause(self):
        text = os.path.join(self.home, "x.wgt")
        with open(text, "w") as f:
            f.write("not a widget\n")
        empty = os.path.join(self.home, "empty.wgt")
        open(empty, "w").close()
        not_zip = "tobrel: the widget is refused (-19): Package is not a zip archive"
        for path, cause in (("/etc/passwd", not_zip), (text, not_zip),
                            (empty, "tobrel: the widget is refused: the file is empty")):
            run, shot = self.run_player(path)
            self.assertEqual(run.returncode, 1, (path, run.stderr))
            # Checked before the install question, which is never asked for them.
            self.assertNotIn("Install this widget?", run.stderr)
            self.assertIn(cause + "\n", run.stderr)
            self.assertNotIn("index.html", run.stderr)
            self.assertIn("Error: Invalid package. Installation failed.", run.stderr)
            self.assertNotIn("Code:", run.stderr)
            self.assertFalse(os.path.exists(shot), path)
        self.assertEqual(packages(self.home), [])

    def test_waiting_packages_are_installed_at_start(self):
        pending = os.path.join(self.home, "tmp00")
        contents = os.path.join(self.home, "contents")
        os.makedirs(pending)
        os.makedirs(contents)
        shutil.copy(sample("clock"), os.path.join(contents, "clock.wgt"))
        shutil.copy(sample("prefs"), os.path.join(pending, "prefs.wgt"))
        run, _ = self.run_player(sample("hello"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Confirm: Install prefs.wgt? -> Yes", run.stderr)
        self.assertFalse(os.path.exists(pending))
        # Installed from contents/ and removed there; nothing said about it.
        self.assertEqual(os.listdir(contents), [])
        self.assertEqual(len(packages(self.home)), 3)
        self.assertNotIn("damaged", run.stderr)
        # A package already installed is recognised and removed without a word; a declined pending
        # package is deleted.
        os.makedirs(pending)
        shutil.copy(sample("clock"), os.path.join(contents, "clock.wgt"))
        shutil.copy(sample("table"), os.path.join(pending, "table.wgt"))
        run, _ = self.run_player(sample("hello"), answer="no")
        self.assertIn("Confirm: Install table.wgt? -> No", run.stderr)
        self.assertFalse(os.path.exists(pending))
        self.assertEqual(os.listdir(contents), [])
        self.assertEqual(len(packages(self.home)), 3)
        self.assertNotIn("damaged", run.stderr)


if __name__ == "__main__":
    unittest.main()
