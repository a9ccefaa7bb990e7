#!/usr/bin/env python3
"""The headless player's Update command (Menu > Management > Update, pressed from an input script)
makes the update check, its question answered by --answer: the sample widget, repacked with an
update address on a local server, is sent in one POST of a well-formed update document naming the
widget, its version and its package's SHA-1, and the server's answer reaches the manager, which
tells a new version as text. A 404 answer is a failed check, not an up-to-date widget.

Usage: widget_update_check_test.py PROGRAM"""
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET
import zipfile

PROGRAM = sys.argv[1]
del sys.argv[1:2]

HELLO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "widgets", "samples", "hello")
WIDGET_ID = "http://tobrel.example/samples/hello"
NAMESPACE = "{http://tobrel.org/ns/widget-update}"
# F2 opens the menu; Down, Right and Down reach Management > Update; Enter runs it.
SCRIPT = ["wait 2000", "key 113", "wait 200", "key 40", "wait 200", "key 39", "wait 200", "key 40", "wait 200",
          "key 13"]


class UpdateServer:
    """Answers every POST with the given status and body and keeps what was posted; an answer of None
    is a chunked body without end, until the client goes (the bytes sent by then are counted)."""

    def __init__(self, status, answer):
        self.requests = []
        self.sent = 0
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                owner.requests.append((self.path, self.headers.get("Content-Type"), body))
                self.send_response(status)
                self.send_header("Content-Type", "application/xml")
                if answer is None:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    self.close_connection = True
                    piece = b"<kvbw>" * 10000
                    try:
                        while True:
                            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                            owner.sent += len(piece)
                    except OSError:
                        return
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class WidgetUpdateCheck(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tobrel_update_")
        self.addCleanup(shutil.rmtree, self.home, True)

    def check(self, status, answer):
        server = self.server = UpdateServer(status, answer)
        self.addCleanup(server.stop)
        package = os.path.join(self.home, "upd%d.wgt" % status)
        with zipfile.ZipFile(package, "w") as z:
            for name in sorted(os.listdir(HELLO)):
                with open(os.path.join(HELLO, name), "rb") as f:
                    data = f.read()
                if name == "config.xml":
                    data = data.replace(b"</widget>", b'  <xwidget distributeurl="http://127.0.0.1:%d/upd"/>\n</widget>'
                                        % server.port)
                z.writestr(name, data)
        with open(package, "rb") as f:
            digest = hashlib.sha1(f.read()).hexdigest()
        script = os.path.join(self.home, "upd.txt")
        with open(script, "w") as out:
            out.write("\n".join(SCRIPT) + "\n")
        home = os.path.join(self.home, "home%d" % status)
        os.makedirs(home)
        env = dict(os.environ, TOBREL_HOME=home)
        env.pop("DISPLAY", None)
        run = subprocess.run([PROGRAM, "--headless", "--answer", "yes", "--input", script, "--screenshot",
                              os.path.join(self.home, "u.png"), "--after-ms", "7000", "--exit-after-shot", package],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Check for update? -> Yes", run.stderr)
        self.assertEqual(len(server.requests), 1, run.stderr)
        path, content_type, body = server.requests[0]
        self.assertEqual(path, "/upd")
        self.assertEqual(content_type, "application/xml; charset=utf-8")
        root = ET.fromstring(body)
        self.assertEqual(root.tag, NAMESPACE + "tobrel")
        widgets = root.findall(NAMESPACE + "widget")
        self.assertEqual(len(widgets), 1)
        self.assertEqual(widgets[0].get("id"), WIDGET_ID)
        self.assertEqual(widgets[0].get("title"), "Hello")
        self.assertEqual(widgets[0].get("version"), "1.0")
        self.assertEqual(widgets[0].get("hash"), digest)
        return run.stderr

    def test_a_new_version_in_the_answer_reaches_the_manager(self):
        answer = ('<kvbw><widget title="Hello" id="%s" version="2.0" status="1" '
                  'updateurl="http://127.0.0.1:1/hello2.wgt"/></kvbw>' % WIDGET_ID).encode()
        log = self.check(200, answer)
        self.assertIn("tobrel: widget 1 has a new version", log)

    def test_a_404_is_a_failed_check(self):
        log = self.check(404, b"")
        self.assertNotIn("has a new version", log)
        self.assertIn("Update failed", log)
        self.assertNotIn("Latest version is already installed", log)


    def test_an_answer_without_end_fails_alone(self):
        # The answer's body is bounded (16 MB by default): the player lets the answer go there (what
        # the sockets' buffers held besides is sent too), the check finds nothing and the player's
        # memory is not taken (without the bound the player read on until its heap ran out, near
        # 32 MB here).
        log = self.check(200, None)
        self.assertNotIn("has a new version", log)
        self.assertNotIn("Insufficient memory", log)
        self.assertLess(self.server.sent, 26 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
