#!/usr/bin/env python3
"""A scripted HTTP peer on 127.0.0.1 for the connection tests.

Reads a JSON script: {"listeners": [{"responses": [text, ...], "close": [index, ...]}]}.
Each listener answers the requests it receives, on whatever connection they arrive, with its next
response in order (the response "ECHO" sends the whole request back as the body of a 200); after the responses whose indices are listed in "close" it closes that connection.
A response "EARLY:text" is sent as soon as the header block has arrived, before the body is read;
"CONTINUE" sends "100 Continue" then, and after the whole body a 200 whose body is the body's length.
A response "DROP" met when a connection opens closes that connection after its first bytes, whatever
they are (a TLS hello among them), logged as the request line "DROP".
A response "ENDLESS:kind" streams without end until the client gives up: "headers" (header lines
that never end), "trailers" (a chunked body with trailer lines that never end), "continue" (100
Continue answers without end), "processing" (102 Processing answers without end) or "gzip" (a gzip
body of zeros that never ends). "BIG:n" answers
with a body of n bytes made as it is sent.
It prints "PORTS p1 p2 ..." first, once every listener listens. The end of its standard input says
that the test's client is done: it then prints one "LOG listener connection request-line" line per
request and exits. A request is logged before it is answered, so a client that has seen the answer
(or the closed connection) finds the request in the log.
"""
import json
import socket
import zlib
import sys
import threading

script = json.load(open(sys.argv[1]))
log = []
lock = threading.Lock()


def read_request(conn, pending, early=lambda head: None):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, pending
        pending += data
    early(pending)
    head, rest = pending.split(b"\r\n\r\n", 1)
    whole_head = head + b"\r\n\r\n"
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return (head.split(b"\r\n")[0].decode("latin-1"), whole_head + rest[:length]), rest[length:]


def endless(conn, kind):
    if kind == b"headers":
        conn.sendall(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
        while True:
            conn.sendall(line * 16)
    elif kind == b"trailers":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n")
        line = b"X-Trailer: " + b"b" * 1000 + b"\r\n"
        while True:
            conn.sendall(line * 16)
    elif kind == b"continue":
        while True:
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" * 64)
    elif kind == b"processing":
        while True:
            conn.sendall(b"HTTP/1.1 102 Processing\r\n\r\n" * 64)
    elif kind == b"gzip":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n")
        z = zlib.compressobj(9, zlib.DEFLATED, 31)
        zeros = bytes(1 << 20)
        while True:
            conn.sendall(z.compress(zeros) + z.flush(zlib.Z_SYNC_FLUSH))


def serve(index, listener, state):
    conn_count = 0
    while True:
        conn, _ = listener.accept()
        number = conn_count
        conn_count += 1
        threading.Thread(target=handle, args=(index, number, conn, state), daemon=True).start()


def count_request(index, number, line):
    with lock:
        log.append("LOG %d %d %s" % (index, number, line))


def handle(index, number, conn, state):
    conn.settimeout(20)
    pending = b""
    try:
        responses = script["listeners"][index]["responses"]
        with lock:
            drop = state["next"] < len(responses) and responses[state["next"]] == "DROP"
            if drop:
                state["next"] += 1
        if drop:
            conn.recv(65536)
            count_request(index, number, "DROP")
            return
        while True:
            # The answer is chosen when the header block is complete, so that it can go out early.
            chosen = {}

            def early(head):
                with lock:
                    chosen["i"] = state["next"]
                    state["next"] += 1
                i = chosen["i"]
                text = responses[i].encode("latin-1") if i < len(responses) else b""
                chosen["text"] = text
                if text.startswith(b"EARLY:"):
                    # What the client still sends is drained until it closes.
                    count_request(index, number, head.split(b"\r\n")[0].decode("latin-1"))
                    conn.sendall(text[6:])
                elif text == b"CONTINUE":
                    conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")

            try:
                request, pending = read_request(conn, pending, early)
            except socket.timeout:
                request = None
            if request is None:
                break
            line, whole = request
            i = chosen["i"]
            answer = chosen["text"]
            if answer.startswith(b"EARLY:"):
                break
            if answer == b"CONTINUE":
                length = str(len(whole) - whole.index(b"\r\n\r\n") - 4).encode()
                answer = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(length) + length
            elif answer == b"ECHO":
                answer = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(whole) + whole
            count_request(index, number, line)
            if answer.startswith(b"ENDLESS:"):
                endless(conn, answer[8:])
            if answer.startswith(b"BIG:"):
                left = int(answer[4:])
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % left)
                block = b"0123456789abcdef" * 16384
                while left > 0:
                    conn.sendall(block[:left])
                    left -= min(left, len(block))
                answer = b""
            if answer:
                conn.sendall(answer)
            if i in script["listeners"][index].get("close", []):
                break
    except OSError:
        pass
    finally:
        conn.close()


listeners = []
for index, _ in enumerate(script["listeners"]):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    listeners.append(s)
print("PORTS " + " ".join(str(s.getsockname()[1]) for s in listeners), flush=True)
for index, s in enumerate(listeners):
    threading.Thread(target=serve, args=(index, s, {"next": 0}), daemon=True).start()
sys.stdin.read()
with lock:
    for line in log:
        print(line)
sys.stdout.flush()
