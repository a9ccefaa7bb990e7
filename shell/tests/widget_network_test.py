#!/usr/bin/env python3
"""The player's widget pages and the network: a page's XMLHttpRequest reaches a local server when its
widget's configuration grants the network (and, with netaccess entries, lists the server's host and
port), and is refused with "operation is inhibited" otherwise, nothing reaching the server. Then the
feed sample, its preference pointed at the local server, reads the feed.

Usage: widget_network_test.py PROGRAM SAMPLES_DIR"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from PIL import Image

from golden_pictures import check_golden, make_font

PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))

REFUSED = (200, 0, 0)  # the page's colour when open() throws "operation is inhibited"
SENT = (255, 0, 255)   # the page's colour once the request is sent

# The page asks the server for /data.txt and reports what the answer held as the path of a second
# request; a refusal paints the page in its colour while the document is parsed.
PAGE = """<html><head><style>body { background: #808080; margin: 0 }</style></head>
<body><p>network</p>
<script>
function paint(c) { document.body.style.backgroundColor = c; }
try {
  var r = new XMLHttpRequest();
  r.onreadystatechange = function () {
    if (r.readyState != 4) return;
    var q = new XMLHttpRequest();
    q.open("GET", "http://127.0.0.1:@PORT@/report/" + r.status + "/" + encodeURIComponent(r.responseText), true);
    q.send(null);
  };
  r.open("GET", "http://127.0.0.1:@PORT@/data.txt", true);
  r.send(null);
  paint("rgb(255,0,255)");
} catch (e) {
  paint(e.message == "operation is inhibited" ? "rgb(200,0,0)" : "rgb(200,200,0)");
}
</script></body></html>
"""

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/%s" version="1.0" width="240" height="320">
  <name>%s</name>
  %s
</widget>
"""


def near(pixel, colour):
    """The colour as the 16-bit back buffer holds it: each channel within 8 of its 8-bit value."""
    return all(abs(a - b) <= 8 for a, b in zip(pixel, colour))


class Server:
    """xhr_server.py in a process of its own, its request lines gathered as they come."""

    def __init__(self, feed=None):
        command = [sys.executable, os.path.join(HERE, "xhr_server.py")] + ([feed] if feed else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.process.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "ready":
            self.process.kill()
            raise RuntimeError("the server did not start: %r" % ready)
        self.port = int(ready[1])
        self.lines = queue.Queue()
        threading.Thread(target=self._gather, daemon=True).start()

    def _gather(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def take(self):
        """The request lines taken since the last call."""
        taken = []
        while not self.lines.empty():
            taken.append(self.lines.get())
        return taken

    def wait_for(self, line, seconds=30):
        """The lines up to and with the one given, or all of them when it does not come in time."""
        taken, deadline = [], time.time() + seconds
        while time.time() < deadline:
            try:
                taken.append(self.lines.get(timeout=max(0.01, deadline - time.time())))
            except queue.Empty:
                break
            if taken[-1] == line:
                break
        return taken

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class WidgetNetwork(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_network_")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, TOBREL_HOME=self.home)

    def start_server(self, feed=None):
        server = Server(feed)
        self.addCleanup(server.stop)
        return server

    def package(self, name, config, members):
        path = os.path.join(self.home, name + ".wgt")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("config.xml", config)
            for member, text in members.items():
                z.writestr(member, text)
        return path

    def run_player(self, package, after_ms=2500):
        """Installs and opens the package; the exit status, the error text and the screenshot."""
        shot = os.path.join(self.home, "shot.png")
        if os.path.exists(shot):
            os.remove(shot)
        command = [PROGRAM, "--headless", "--screenshot", shot, "--after-ms", str(after_ms), "--exit-after-shot",
                   "--answer", "yes", package]
        run = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return Image.open(shot).convert("RGB")

    def test_requests_follow_the_widgets_access(self):
        server = self.start_server()
        port = server.port
        page = PAGE.replace("@PORT@", str(port))
        netaccess = '<xwidget><accessControl><netaccess host="%s" port="%s"/></accessControl></xwidget>'
        cases = [
            # name, what the config says of the network, whether the request goes out
            ("open", '<access network="true"/>', True),
            ("listed", '<access network="true"/>' + netaccess % ("127.0.0.1", "1-80,%d" % port), True),
            ("denied", '<access network="false"/>', False),
            ("silent", "", False),  # no access element: no network
            ("other_port", '<access network="true"/>' + netaccess % ("127.0.0.1", str(port + 1)), False),
            ("other_host", '<access network="true"/>' + netaccess % ("localhost", str(port)), False),
        ]
        for name, access, allowed in cases:
            with self.subTest(name):
                package = self.package(name, CONFIG % (name, name, access), {"index.html": page})
                image = self.run_player(package)
                colour = image.getpixel((200, 280))  # above the soft-key bar
                if allowed:
                    report = "GET /report/200/answer"
                    self.assertEqual(server.wait_for(report), ["GET /data.txt", report])
                    self.assertTrue(near(colour, SENT), colour)
                else:
                    self.assertTrue(near(colour, REFUSED), colour)
                    self.assertEqual(server.take(), [])
                os.remove(package)

    def test_network_access_off_keeps_every_request_in(self):
        """With the player's "Allow network access" off no connection is prepared and a widget granted
        the network reaches nothing; with it on the same widget reaches the server."""
        from first_run_test import SETTINGS_KEY, number, write_store
        server = self.start_server()
        page = PAGE.replace("@PORT@", str(server.port))
        for name, allowed in (("netoff", 0), ("neton", 1)):
            with self.subTest(name):
                self.env["TOBREL_HOME"] = os.path.join(self.home, "data_" + name)
                os.makedirs(self.env["TOBREL_HOME"])
                write_store(os.path.join(self.env["TOBREL_HOME"], "registry.dat"),
                            {SETTINGS_KEY: {"NetAccess": number(allowed)}})
                package = self.package(name, CONFIG % (name, name, '<access network="true"/>'), {"index.html": page})
                self.run_player(package)
                if allowed:
                    report = "GET /report/200/answer"
                    self.assertEqual(server.wait_for(report), ["GET /data.txt", report])
                else:
                    self.assertEqual(server.take(), [])

    def test_resource_loads_follow_the_widgets_access(self):
        # A style sheet, an image and an object's data from the network: asked for only where the
        # widget may reach the server; the widget's own files load either way (the goldens show it).
        server = self.start_server()
        base = "http://127.0.0.1:%d/" % server.port
        page = ('<html><head><link rel="stylesheet" href="%ssheet.css"></head><body><p>resources</p>'
                '<img src="%spic.png" width="10" height="10">'
                '<object type="image/png" data="%sobject.png"><p>fallback</p></object></body></html>') % (base, base, base)
        netaccess = '<xwidget><accessControl><netaccess host="127.0.0.1" port="%d"/></accessControl></xwidget>'
        cases = [
            ("open", '<access network="true"/>', True),
            ("listed", '<access network="true"/>' + netaccess % server.port, True),
            ("denied", '<access network="false"/>', False),
            ("other_port", '<access network="true"/>' + netaccess % (server.port + 1), False),
        ]
        wanted = ["GET /object.png", "GET /pic.png", "GET /sheet.css"]
        for name, access, allowed in cases:
            with self.subTest(name):
                # A data folder of its own: the widgets open when a player is stopped reopen at the
                # next start of the same folder.
                self.env["TOBREL_HOME"] = os.path.join(self.home, "data_" + name)
                package = self.package("res_" + name, CONFIG % ("res_" + name, name, access), {"index.html": page})
                if allowed:
                    # The player runs until the server has seen every request (or none came in
                    # time), then is told to end.
                    player = subprocess.Popen([PROGRAM, "--headless", "--answer", "yes", package], env=self.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    taken = []
                    try:
                        for line in wanted:
                            if line not in taken:
                                taken += server.wait_for(line, seconds=120)
                    finally:
                        player.terminate()
                        _, errors = player.communicate(timeout=120)
                    self.assertEqual(player.returncode, 0, errors)
                    self.assertEqual(sorted(taken), wanted)
                else:
                    self.run_player(package)
                    # The player has ended: whatever it asked for has reached the server.
                    self.assertEqual(server.take(), [])
                os.remove(package)

    def test_the_feed_sample_reads_its_feed(self):
        # Every font from the tests' fixed-metric font file, so that the picture has a golden.
        self.env["TOBREL_FONT_FILE"] = make_font(self.home)
        feed = os.path.join(self.home, "feed.xml")
        with open(feed, "w") as f:
            f.write('<?xml version="1.0"?><rss><channel><title>News</title>'
                    "<item><title>First</title></item><item><title>Second</title></item>"
                    "</channel></rss>")
        server = self.start_server(feed)
        # The sample as packed, its address (the preference and the script's fallback) naming this
        # server's port.
        members = {}
        with zipfile.ZipFile(os.path.join(SAMPLES, "feed.wgt")) as z:
            for member in z.namelist():
                members[member] = z.read(member)
        for member in ("config.xml", "feed.js"):
            self.assertIn(b"http://127.0.0.1:8080/feed.xml", members[member], member)
            members[member] = members[member].replace(b"127.0.0.1:8080", b"127.0.0.1:%d" % server.port)
        config = members.pop("config.xml").decode()
        shot = self.run_player(self.package("feed", config, members))
        self.assertEqual(server.wait_for("GET /feed.xml"), ["GET /feed.xml"])
        # The two items are listed below the heading and the status line (dark text there; the
        # page shows none when the feed cannot be read). The feed names no encoding: its response
        # document is read as UTF-8 once the reader's detection has waited for the whole body.
        ink = sum(1 for x in range(240) for y in range(90, 130) if sum(shot.getpixel((x, y))) < 240)
        self.assertGreater(ink, 100)
        check_golden(self, "feed", shot)


if __name__ == "__main__":
    unittest.main()
