#!/usr/bin/env python3
"""A small HTTP server of widget packages for the installation and update tests.

    package_server.py FOLDER

Serves FOLDER's files as application/widget on 127.0.0.1 (a free port), writes every request's
path to FOLDER/requests.log, prints "ready PORT PID" once it accepts connections, and stops by
itself after 120 seconds. /slow/NAME sends the first half of NAME and then nothing more for
30 seconds (a download to cancel).
"""
import http.server
import os
import sys
import threading
import time

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?")[0]
        slow = path.startswith("/slow/")
        name = os.path.basename(path)
        file = os.path.join(FOLDER, name)
        if not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = open(file, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/widget")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if slow:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(30)
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Timer(120, server.shutdown).start()
print("ready %d %d" % (server.server_address[1], os.getpid()), flush=True)
server.serve_forever()
