#!/usr/bin/env python3
"""A small HTTP server for the player's network tests. Listens on a free port of 127.0.0.1, prints
"ready PORT" once it accepts connections, then one line "GET PATH" for every request it takes (each
flushed), and answers:
  /data.txt   "answer" as text/plain
  /feed.xml   the file given as the first argument, as text/xml (404 without one)
  anything    204 with no body (the pages' reports: their path carries what they saw)
It runs until its standard input closes or it is killed.

Usage: xhr_server.py [FEED_FILE]"""
import http.server
import sys
import threading

FEED = sys.argv[1] if len(sys.argv) > 1 else None
PRINT_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, kind=None, body=b""):
        self.send_response(status)
        if kind:
            self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        # Requests arrive on threads of their own: one whole line each.
        with PRINT_LOCK:
            sys.stdout.write("GET %s\n" % self.path)
            sys.stdout.flush()
        if self.path == "/data.txt":
            self.answer(200, "text/plain", b"answer")
        elif self.path == "/feed.xml" and FEED:
            with open(FEED, "rb") as f:
                self.answer(200, "text/xml", f.read())
        elif self.path == "/feed.xml":
            self.answer(404, "text/plain", b"no feed")
        else:
            self.answer(204)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # the test closes our input to stop us
    server.shutdown()


if __name__ == "__main__":
    main()
