#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that holds back chosen images, for the page load-order tests.

Serves the files of FOLDER. A request for /held/NAME is answered with FOLDER/NAME only once the
server has been sent SIGUSR1; when the request arrives it prints "asked /held/NAME". Prints
"ready PID PORT" once it listens, then serves until SIGTERM or 60 seconds have passed.

Usage: held_image_server.py FOLDER
"""
import http.server
import os
import signal
import sys
import threading
import time

FOLDER = sys.argv[1]
RELEASED = threading.Event()
TYPES = {".html": "text/html; charset=utf-8", ".png": "image/png", ".gif": "image/gif"}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/held/"):
            print("asked " + path, flush=True)
            # Bounded: a test that never releases still ends.
            RELEASED.wait(30)
            path = path[len("/held"):]
        name = os.path.join(FOLDER, os.path.basename(path))
        if not os.path.isfile(name):
            self.send_error(404)
            return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    signal.signal(signal.SIGUSR1, lambda *args: RELEASED.set())
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(0))
    print("ready %d %d" % (os.getpid(), server.server_address[1]), flush=True)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
