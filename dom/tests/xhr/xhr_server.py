#!/usr/bin/env python3
"""The request pages' server: HTTP/1.1 on a free port of 127.0.0.1, keeping connections alive.

Every request is written to the log as one JSON line {"method", "path", "headers" (names as sent,
in order), "body"} before it is answered. Paths:
  /files/NAME        the fixture file DATA/NAME (".xml" as application/xml, else text/plain)
  /echo...           200 text/plain: "METHOD PATH" and the body received
  /missing           404 with a short text
  /auth...           401 with a Basic challenge, or 200 with the Authorization header's value
  /raw/NAME          the bytes of DATA/NAME.raw written as they are (a scripted answer: status line
                     and headers of the test's choosing), then the connection closes
  /big/N             200 text/plain: N bytes "a", with their Content-Length
  /endless           200 text/plain, chunked: chunks of "a" without end (until the client goes)
  /gzip-endless      200 text/plain, gzip coded, chunked: the coding of zeros without end
It prints "ready PORT" once it listens, and stops by itself after the given number of seconds.

Usage: xhr_server.py DATA LOG [SECONDS]
"""
import http.server
import json
import os
import socketserver
import sys
import threading
import zlib


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace")}
        with self.server.lock:
            self.server.log.write(json.dumps(entry) + "\n")
            self.server.log.flush()
        return body

    def answer(self, code, kind, payload):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def handle_any(self):
        body = self.record()
        data = self.server.data
        if self.path.startswith("/files/"):
            name = os.path.basename(self.path[7:].split("?")[0])
            path = os.path.join(data, name)
            if os.path.isfile(path):
                kind = "application/xml" if name.endswith(".xml") else "text/plain"
                self.answer(200, kind, open(path, "rb").read())
            else:
                self.answer(404, "text/plain", b"no such file\n")
        elif self.path.startswith("/echo"):
            self.answer(200, "text/plain", ("%s %s\n" % (self.command, self.path)).encode() + body)
        elif self.path.startswith("/auth"):
            given = self.headers.get("Authorization")
            if given:
                self.answer(200, "text/plain", given.encode())
            else:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="pages"')
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"no")
        elif self.path.startswith("/big/"):
            self.answer(200, "text/plain", b"a" * int(self.path[5:]))
        elif self.path in ("/endless", "/gzip-endless"):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            coder = None
            if self.path == "/gzip-endless":
                self.send_header("Content-Encoding", "gzip")
                coder = zlib.compressobj(9, zlib.DEFLATED, 31)
            self.end_headers()
            self.close_connection = True
            piece = b"a" * 16384 if coder is None else b"\0" * 1048576
            try:
                while True:
                    data = piece if coder is None else coder.compress(piece) + coder.flush(zlib.Z_SYNC_FLUSH)
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            except OSError:
                pass
        elif self.path.startswith("/raw/"):
            name = os.path.basename(self.path[5:].split("?")[0])
            self.wfile.write(open(os.path.join(data, name + ".raw"), "rb").read())
            self.wfile.flush()
            self.close_connection = True
        else:
            self.answer(404, "text/plain", b"not here\n")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    data, log = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 300
    server = Server(("127.0.0.1", 0), Handler)
    server.data = data
    server.log = open(log, "w")
    server.lock = threading.Lock()
    timer = threading.Timer(seconds, server.shutdown)
    timer.daemon = True
    timer.start()
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.log.close()


if __name__ == "__main__":
    main()
