#!/usr/bin/env python3
"""The player as a new user meets it: a data folder that does not exist yet, one that cannot be
used, damaged settings and key files, and the command-line options.

Usage: first_run_test.py TOBREL. Each case runs the program with a temporary HOME of its own; a
running player is waited for by the line it writes once it is up, and stopped with SIGTERM.
"""
import os
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

TOBREL = None
SETTINGS_KEY = "user\\Software\\Telquist\\KvWP10\\BrowserPref"
MAGIC = b"TBREG01\n"
GUARD_SECONDS = 60  # only against a hang: every wait ends on the program's own line or exit


def read_store(path):
    """The store file as {key path: {value name: (type, bytes)}}."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == MAGIC, "not a store file"
    at = 8

    def u32():
        nonlocal at
        (v,) = struct.unpack_from("<I", data, at)
        at += 4
        return v

    def blob():
        nonlocal at
        n = u32()
        at += n
        return data[at - n:at]

    keys = {}
    for _ in range(u32()):
        path_ = blob().decode()
        values = {}
        for _ in range(u32()):
            name = blob().decode()
            kind = u32()
            values[name] = (kind, blob())
        keys[path_] = values
    assert at == len(data)
    return keys


def write_store(path, keys):
    out = bytearray(MAGIC) + struct.pack("<I", len(keys))
    for key, values in keys.items():
        out += struct.pack("<I", len(key)) + key.encode() + struct.pack("<I", len(values))
        for name, (kind, data) in values.items():
            out += struct.pack("<I", len(name)) + name.encode() + struct.pack("<II", kind, len(data)) + data
    with open(path, "wb") as f:
        f.write(out)


def text(value):
    return (1, (value + "\0").encode("utf-16-le"))


def number(value):
    return (4, struct.pack("<I", value))


class Player:
    """A running player: started, waited for until it is up, stopped."""

    def __init__(self, env, *args):
        self.process = subprocess.Popen([TOBREL, "--headless", *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.lines = []

    def wait_up(self):
        """Reads standard error until the line that says the player is up; that line, or None when
        the program ended first."""
        buffer = b""
        while True:
            ready, _, _ = select.select([self.process.stderr], [], [], GUARD_SECONDS)
            if not ready:
                raise AssertionError("no line from the player: %r" % self.lines)
            chunk = os.read(self.process.stderr.fileno(), 4096)
            if not chunk:
                return None
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                self.lines.append(line.decode(errors="replace"))
                if self.lines[-1].startswith("tobrel: up on a "):
                    return self.lines[-1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        rest = self.process.stderr.read().decode(errors="replace")
        self.lines += rest.splitlines()
        self.process.stderr.close()
        return self.process.wait(timeout=GUARD_SECONDS)


class FirstRunTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tobrel_first_run_")
        self.home = os.path.join(self.top, "home")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items() if k not in ("TOBREL_HOME", "XDG_DATA_HOME")}
        self.env["HOME"] = self.home

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def run_once(self, env=None, *args):
        """Starts the player, waits until it is up, stops it: (up line, exit status, stderr lines)."""
        player = Player(env or self.env, *args)
        up = player.wait_up()
        self.assertIsNotNone(up, "the player ended before it was up: %r" % player.lines)
        return up, player.stop(), player.lines

    def mode(self, path):
        return stat.S_IMODE(os.stat(path).st_mode)

    def assert_keeps_settings(self, env, root, made):
        """A first start makes the folders (mode 0700) and saves; a value put into the settings
        file then stays across a stop and a start."""
        up, status, lines = self.run_once(env)
        self.assertEqual(status, 0, lines)
        self.assertIn("data in %s;" % root, up)
        self.assertIn("240x320 screen", up)
        self.assertRegex(up, r"; stop with Ctrl\+C or kill \d+$")
        for folder in made:
            self.assertEqual(self.mode(folder), 0o700, folder)
        store = os.path.join(root, "registry.dat")
        keys = read_store(store)
        self.assertIn(SETTINGS_KEY, keys)
        keys[SETTINGS_KEY]["UserName"] = text("alice")
        keys[SETTINGS_KEY]["HeapSize"] = number(7)
        write_store(store, keys)
        _, status, lines = self.run_once(env)
        self.assertEqual(status, 0, lines)
        self.assertEqual([line for line in lines if "damaged" in line], [])
        values = read_store(store)[SETTINGS_KEY]
        self.assertEqual(values["UserName"], text("alice"))
        self.assertEqual(values["HeapSize"], number(7))

    def test_fresh_home_without_local_share_keeps_settings(self):
        local = os.path.join(self.home, ".local")
        root = os.path.join(local, "share", "tobrel")
        self.assert_keeps_settings(self.env, root, [local, os.path.join(local, "share"), root])

    def test_nested_tobrel_home_keeps_settings(self):
        root = os.path.join(self.top, "some", "new", "nested", "path")
        env = dict(self.env, TOBREL_HOME=root)
        made = [os.path.join(self.top, "some"), os.path.join(self.top, "some", "new"), root]
        self.assert_keeps_settings(env, root, made)

    def test_a_data_folder_that_cannot_be_used_ends_with_status_1(self):
        blocker = os.path.join(self.top, "file")
        with open(blocker, "w") as f:
            f.write("x")
        cases = [("/proc/x", "/proc/x cannot be made"), (blocker + "/below", blocker + " is not a folder"),
                 ("/proc/self", "/proc/self cannot be written")]
        for root, says in cases:
            result = subprocess.run([TOBREL, "--headless"], env=dict(self.env, TOBREL_HOME=root),
                                    capture_output=True, text=True, timeout=GUARD_SECONDS)
            self.assertEqual(result.returncode, 1, root)
            self.assertIn("tobrel: the data folder cannot be used: " + says, result.stderr)
            self.assertNotIn("tobrel: up", result.stderr)

    def damaged_runs(self, name, make_damage, expect):
        """For each damage: the file damaged before a start gives its message, is kept as
        NAME.damaged (replacing an older one), and the player comes up and stops cleanly."""
        root = os.path.join(self.top, "data")
        env = dict(self.env, TOBREL_HOME=root)
        path = os.path.join(root, name)
        kept = path + ".damaged"
        for kind, says in expect:
            if not os.path.exists(path):
                self.run_once(env)  # makes a sound one
            with open(path, "rb") as f:
                sound = f.read()
            damaged = make_damage(kind, sound)
            with open(path, "wb") as f:
                f.write(damaged)
            os.chmod(path, 0o600)
            _, status, lines = self.run_once(env)
            self.assertEqual(status, 0, lines)
            said = [line for line in lines if name in line and "damaged" in line]
            self.assertEqual(len(said), 1, lines)
            self.assertIn(says, said[0])
            self.assertIn("kept as %s" % kept, said[0])
            with open(kept, "rb") as f:
                self.assertEqual(f.read(), damaged, kind)
            yield kind, lines, env, root

    def test_damaged_settings_file(self):
        def damage(kind, sound):
            return {"empty": b"", "half": sound[:len(sound) // 2], "random": os.urandom(300)}[kind]

        expect = [("empty", "is empty"), ("half", "is cut short"), ("random", "is not a settings file")]
        for kind, lines, env, root in self.damaged_runs("registry.dat", damage, expect):
            self.assertTrue(any("every setting starts from its default" in line for line in lines), lines)
            keys = read_store(os.path.join(root, "registry.dat"))  # a sound file again, of defaults
            self.assertEqual(keys[SETTINGS_KEY]["HeapSize"], number(3), kind)

    def test_damaged_protection_key(self):
        # A password stored as plain text is sealed at the next save, under protect.key.
        root = os.path.join(self.top, "data")
        env = dict(self.env, TOBREL_HOME=root)
        self.run_once(env)
        store = os.path.join(root, "registry.dat")

        def damage(kind, sound):
            keys = read_store(store)
            keys[SETTINGS_KEY]["Password"] = text("secret")
            write_store(store, keys)
            self.run_once(env)  # seals it
            self.assertEqual(read_store(store)[SETTINGS_KEY]["Password"][0], 3)
            with open(os.path.join(root, "protect.key"), "rb") as f:
                sound = f.read()
            return {"empty": b"", "half": sound[:len(sound) // 2], "random": os.urandom(len(sound))}[kind]

        expect = [("empty", "(it is empty)"), ("half", "(it is cut short)"), ("random", "(its bytes are not a key)")]
        for kind, lines, env, root in self.damaged_runs("protect.key", damage, expect):
            self.assertTrue(any("the password is reset to empty" in line for line in lines), (kind, lines))
            key = os.path.join(root, "protect.key")
            self.assertEqual(self.mode(key), 0o600)
            # The next start is a quiet one: a new key and the reset password under it.
            _, status, lines = self.run_once(env)
            self.assertEqual(status, 0)
            self.assertEqual([line for line in lines if "protect" in line or "password" in line], [], kind)

    def test_options(self):
        def run(*args):
            return subprocess.run([TOBREL, *args], env=dict(self.env, TOBREL_HOME=os.path.join(self.top, "d")),
                                  capture_output=True, text=True, timeout=GUARD_SECONDS)

        help_ = run("--help")
        self.assertEqual(help_.returncode, 0)
        for word in ("--headless", "--screen WxH", "--help", "--version", "TOBREL_HOME", "XDG_DATA_HOME",
                     "TMPDIR", "Data folder in use: " + os.path.join(self.top, "d")):
            self.assertIn(word, help_.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.top, "d")), "--help made the data folder")
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^tobrel \d+\.\d+")
        widget = os.path.join(self.top, "there.wgt")
        with open(widget, "w") as f:
            f.write("x")
        refused = [(("-h",), "unknown option -h"), (("-v",), "unknown option -v"),
                   (("--bogus",), "unknown option --bogus"),
                   (("/no/such/widget.wgt",), "no widget file /no/such/widget.wgt"),
                   ((self.top,), "is not a widget file"),
                   ((widget, widget), "one widget at a time"),
                   (("",), "empty or not UTF-8"), (("/" + "w" * 300 + ".wgt",), "too long"),
                   (("--screen",), "--screen needs")]
        for args, says in refused:
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(says, result.stderr, args)
        # A widget file that exists, or an address, starts the player. The install question is
        # answered no when nothing says otherwise; with no widget open the player then ends with 1
        # by itself (or with 0 when the stop came first).
        for word in (widget, "http://example.test/w.wgt"):
            up, status, lines = self.run_once(dict(self.env, TOBREL_HOME=os.path.join(self.top, "d")), word)
            self.assertIn(status, (0, 1), lines)


if __name__ == "__main__":
    TOBREL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
