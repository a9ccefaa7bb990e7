#!/usr/bin/env python3
"""A scripted update server for the update client's tests.

Listens on 127.0.0.1 (a free port), prints "ready PORT PID" once it accepts connections, and
answers POSTs: /ok answers every widget of the request with status 1 and an update address, /gone
answers 404. Each request's path, Content-Type and body are appended to LOG_FILE as one line of
JSON, written before the answer. Stops by itself after 60 seconds or 50 requests.

    update_server.py LOG_FILE
"""
import http.server
import json
import os
import sys
import threading
import xml.etree.ElementTree as ET

LOG = sys.argv[1]
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        ids = []
        try:
            root = ET.fromstring(body)
            ids = [(w.get("id"), w.get("hash"), len(w.findall("{*}statistics"))) for w in root]
            parsed = True
        except ET.ParseError:
            parsed = False
        with open(LOG, "a") as log:
            log.write(json.dumps({"path": self.path, "type": self.headers.get("Content-Type"),
                                  "parsed": parsed, "widgets": ids}) + "\n")
        if self.path == "/ok":
            items = "".join('<widget title="t" id="%s" version="9" status="1" updateurl="http://u/%s"/>'
                            % (i, i) for i, _, _ in ids)
            answer = ("<kvbw>" + items + "</kvbw>").encode()
            self.send_response(200)
        else:
            answer = b"gone"
            self.send_response(404)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
        COUNT[0] += 1
        if COUNT[0] >= 50:
            threading.Thread(target=self.server.shutdown).start()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Timer(60, server.shutdown).start()
print("ready %d %d" % (server.server_address[1], os.getpid()), flush=True)
server.serve_forever()
