#!/usr/bin/env python3
"""A scripted HTTP peer on 127.0.0.1 for the connection tests.

Reads a JSON script: {"listeners": [{"responses": [text, ...], "close": [index, ...]}], "total": n}.
Each listener answers the requests it receives, on whatever connection they arrive, with its next
response in order (the response "ECHO" sends the whole request back as the body of a 200); after the responses whose indices are listed in "close" it closes that connection.
It prints "PORTS p1 p2 ..." first; once n requests were answered (or after 20 seconds) it waits
"hold" seconds (0.3 unless given), prints one "LOG listener connection request-line" line per request and exits.
"""
import json
import socket
import sys
import threading
import time

script = json.load(open(sys.argv[1]))
log = []
lock = threading.Lock()
served = [0]
done = threading.Event()


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, pending
        pending += data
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


def serve(index, listener, state):
    conn_count = 0
    listener.settimeout(0.2)
    while not done.is_set():
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        number = conn_count
        conn_count += 1
        threading.Thread(target=handle, args=(index, number, conn, state), daemon=True).start()


def handle(index, number, conn, state):
    conn.settimeout(20)
    pending = b""
    try:
        while True:
            request, pending = read_request(conn, pending)
            if request is None:
                break
            line, whole = request
            with lock:
                i = state["next"]
                state["next"] += 1
                log.append("LOG %d %d %s" % (index, number, line))
            responses = script["listeners"][index]["responses"]
            if i < len(responses):
                answer = responses[i].encode("latin-1")
                if answer == b"ECHO":
                    answer = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(whole) + whole
                conn.sendall(answer)
            with lock:
                served[0] += 1
                if served[0] >= script["total"]:
                    done.set()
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
done.wait(20 if script["total"] > 0 else 3)
time.sleep(script.get("hold", 0.3))
for line in log:
    print(line)
sys.stdout.flush()
