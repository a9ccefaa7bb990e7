#!/usr/bin/env python3
"""A scripted SSL 2.0 and SSL 3.0 server on 127.0.0.1 for the secure-connection client's tests.

Standard library only: hashlib and hmac, pow() with the key numbers that `openssl rsa -text` prints,
and a few-line RC4. It serves one connection per scenario given on the command line, in order, and
logs what it saw on standard output, a line per event, each flushed. It prints "listening PORT"
once it listens (PORT 0 lets it take a free port, which the line names). The end of its standard input means that the client is done: the connections
already made are served (scenarios left over are skipped) and the peer exits.

  ssl_scripted_peer.py PORT CERT.pem KEY.pem [--client-key KEY.pem] SCENARIO...

A scenario is a comma-separated list of words. SSL 2.0 (the default):
  rc4 | export | nocipher   the one cipher kind the server offers (RC4-128, RC4-40 export, or a kind
                            the client does not know)
  badverify                 SERVER-VERIFY echoes the challenge with one byte changed
  request1 | request2       REQUEST-CERTIFICATE with authentication type 1 (MD5 with RSA) or 2
  complain                  after the client's answer to the request, an ERROR 6 before SERVER-FINISHED
  noresume                  a session the client offers is not taken up
SSL 3.0 (the word ssl3):
  rc4md5 | rc4sha | export  the suite chosen (export: RC4-40-MD5 with a temporary 512-bit RSA key)
  null                      the ServerHello names NULL-MD5
  overflow                  a record of 16,661 bytes follows the ServerHello
  split                     the Certificate message is cut across two records
  hellorequest              a HelloRequest between the ServerHello and the Certificate
  keyexchange               a ServerKeyExchange although the suite is not an export suite
  ccs                       a ChangeCipherSpec on the established connection instead of the answer
  close                     the connection is closed as soon as the hello is in
"""
import base64
import hashlib
import hmac
import os
import re
import select
import socket
import subprocess
import sys

KINDS = {"rc4": bytes([1, 0, 0x80]), "export": bytes([2, 0, 0x80]), "nocipher": bytes([5, 0, 0x80])}
BODY = b"".join(bytes([97 + (i * 7) % 26]) for i in range(2000)) + b"\n"


def log(*words):
    print(" ".join(str(w) for w in words), flush=True)


def key_numbers(path):
    return numbers_of(subprocess.run(["openssl", "rsa", "-in", path, "-text", "-noout"], capture_output=True,
                                     text=True, check=True).stdout)


def numbers_of(text):
    def number(name):
        m = re.search(r"^" + name + r":\s*\n((?:\s+[0-9a-f:]+\n)+)", text, re.M)
        return int(re.sub(r"[\s:]", "", m.group(1)), 16)

    e = int(re.search(r"^publicExponent: (\d+)", text, re.M).group(1))
    return number("modulus"), e, number("privateExponent")


def pem_to_der(path):
    text = open(path).read()
    body = text.split("-----BEGIN CERTIFICATE-----")[1].split("-----END CERTIFICATE-----")[0]
    return base64.b64decode("".join(body.split()))


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def crypt(self, data):
        s, i, j, out = self.s, self.i, self.j, bytearray()
        for b in data:
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out.append(b ^ s[(s[i] + s[j]) & 255])
        self.i, self.j = i, j
        return bytes(out)


def be16(b):
    return (b[0] << 8) | b[1]


def u16(n):
    return bytes([n >> 8 & 255, n & 255])


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.seq_in = self.seq_out = 0
        self.rc4_in = self.rc4_out = None
        self.key_in = self.key_out = b""

    def exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    def read(self):
        h = self.exact(2)
        if h[0] & 0x80:
            length, padding = be16(h) & 0x7FFF, 0
        else:
            length, padding = be16(h) & 0x3FFF, self.exact(1)[0]
        body = self.exact(length)
        if self.rc4_in:
            body = self.rc4_in.crypt(body)
            mac, body = body[:16], body[16:]
            want = hashlib.md5(self.key_in + body + self.seq_in.to_bytes(4, "big")).digest()
            if mac != want:
                log("bad-mac")
                raise EOFError
        self.seq_in += 1
        return body[:len(body) - padding]

    def write(self, data):
        if self.rc4_out:
            mac = hashlib.md5(self.key_out + data + self.seq_out.to_bytes(4, "big")).digest()
            data = self.rc4_out.crypt(mac + data)
        self.sock.sendall(u16(0x8000 | len(data)) + data)
        self.seq_out += 1


def decrypt(key, sealed):
    n, _, d = key
    k = (n.bit_length() + 7) // 8
    block = pow(int.from_bytes(sealed, "big"), d, n).to_bytes(k, "big")
    if block[0:2] != b"\x00\x02":
        raise ValueError("bad block")
    return block[block.index(0, 2) + 1:]


MD5_DIGEST_INFO = bytes.fromhex("3020300c06082a864886f70d020505000410")


def signature_ok(key, signature, digest):
    n, e, _ = key
    k = (n.bit_length() + 7) // 8
    block = pow(int.from_bytes(signature, "big"), e, n).to_bytes(k, "big")
    expected = b"\x00\x01" + b"\xff" * (k - 3 - len(MD5_DIGEST_INFO) - 16) + b"\x00" + MD5_DIGEST_INFO + digest
    return block == expected


def serve(c, words, cert, key, client_key, sessions):
    try:
        hello = c.read()
    except EOFError:
        return "probe"  # a connection that only checked the port is there
    if hello[0] != 1:
        log("not-a-hello", hello[0])
        return
    version, specs_length, id_length, challenge_length = be16(hello[1:]), be16(hello[3:]), be16(hello[5:]), be16(hello[7:])
    specs = hello[9:9 + specs_length]
    session = hello[9 + specs_length:9 + specs_length + id_length]
    challenge = hello[9 + specs_length + id_length:9 + specs_length + id_length + challenge_length]
    log("hello", "%04x" % version, "session", len(session), "challenge", len(challenge))
    connection_id = os.urandom(16)
    kind = next(KINDS[w] for w in words if w in KINDS)
    if session in sessions and "noresume" not in words:
        master, kind = sessions[session]
        c.write(bytes([4, 1, 0]) + u16(2) + u16(0) + u16(0) + u16(16) + connection_id)
        log("resumed")
    else:
        c.write(bytes([4, 0, 1]) + u16(2) + u16(len(cert)) + u16(3) + u16(16) + cert + kind + connection_id)
        m = c.read()
        if m[0] == 0:
            log("error", be16(m[1:]))
            return
        clear_length, sealed_length, arg_length = be16(m[4:]), be16(m[6:]), be16(m[8:])
        clear = m[10:10 + clear_length]
        secret = decrypt(key, m[10 + clear_length:10 + clear_length + sealed_length])
        log("master-key", m[1:4].hex(), "clear", clear_length, "secret", len(secret), "key-arg", arg_length)
        master = clear + secret
    km0 = hashlib.md5(master + b"0" + challenge + connection_id).digest()
    km1 = hashlib.md5(master + b"1" + challenge + connection_id).digest()
    c.key_out, c.key_in = km0, km1
    c.rc4_out, c.rc4_in = Rc4(km0), Rc4(km1)
    echoed = bytearray(challenge)
    if "badverify" in words:
        echoed[-1] ^= 1
    c.write(bytes([5]) + bytes(echoed))
    finished = c.read()
    log("client-finished", "ok" if finished == bytes([3]) + connection_id else "bad")
    for request in ("request1", "request2"):
        if request not in words:
            continue
        cert_challenge = os.urandom(16)
        c.write(bytes([7, 1 if request == "request1" else 2]) + cert_challenge)
        answer = c.read()
        if answer[0] == 0:
            log("error", be16(answer[1:]))
            if request == "request2":
                return
        elif answer[0] == 8:
            cert_length, response_length = be16(answer[2:]), be16(answer[4:])
            response = answer[6 + cert_length:6 + cert_length + response_length]
            digest = hashlib.md5(km0 + km1 + cert_challenge + cert).digest()
            good = client_key is not None and signature_ok(client_key, response, digest)
            log("client-certificate", answer[1], "signature", "ok" if good else "bad")
        if "complain" in words:
            c.write(bytes([0]) + u16(6))
    new_session = os.urandom(16)
    sessions[new_session] = (master, kind)
    c.write(bytes([6]) + new_session)
    request = c.read()
    log("request", request.split(b"\r\n")[0].decode("latin-1"))
    c.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + BODY)


# ---- SSL 3.0 ----

PAD1, PAD2 = b"\x36" * 48, b"\x5c" * 48
SUITES = {"rc4md5": (0x0004, "md5", 16, False), "rc4sha": (0x0005, "sha1", 16, False),
          "export": (0x0003, "md5", 5, True), "null": (0x0001, "md5", 0, False)}


def u24(n):
    return bytes([n >> 16 & 255, n >> 8 & 255, n & 255])


def expand(secret, a, b, length):
    """The SSL 3.0 expansion: MD5(secret + SHA1(label + secret + a + b)) for labels A, BB, CCC..."""
    out = b""
    i = 0
    while len(out) < length:
        label = bytes([65 + i]) * (i + 1)
        out += hashlib.md5(secret + hashlib.sha1(label + secret + a + b).digest()).digest()
        i += 1
    return out[:length]


def ssl3_mac(name, secret, seq, kind, data):
    pad = 48 if name == "md5" else 40
    inner = hashlib.new(name, secret + PAD1[:pad] + seq.to_bytes(8, "big") + bytes([kind]) + u16(len(data)) + data)
    return hashlib.new(name, secret + PAD2[:pad] + inner.digest()).digest()


def ssl3_finished(handshake, sender, master):
    out = b""
    for name, pad in (("md5", 48), ("sha1", 40)):
        inner = hashlib.new(name, handshake + sender + master + PAD1[:pad]).digest()
        out += hashlib.new(name, master + PAD2[:pad] + inner).digest()
    return out


def rsa_sign_raw(key, data):
    n, _, d = key
    k = (n.bit_length() + 7) // 8
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(data)) + b"\x00" + data
    return pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")


class Connection3:
    def __init__(self, sock):
        self.sock = sock
        self.seq_in = self.seq_out = 0
        self.read_keys = self.write_keys = None  # (rc4, mac name, mac secret)
        self.handshake = b""
        self.pending = b""  # handshake bytes of the record being read

    exact = Connection.exact

    def record(self):
        h = self.exact(5)
        body = self.exact(be16(h[3:]))
        if self.read_keys:
            rc4, name, secret = self.read_keys
            body = rc4.crypt(body)
            size = hashlib.new(name).digest_size
            body, mac = body[:-size], body[-size:]
            if not hmac.compare_digest(mac, ssl3_mac(name, secret, self.seq_in, h[0], body)):
                log("bad-mac")
                raise EOFError
            self.seq_in += 1
        return h[0], body

    def message(self, hashed=True):
        """The next handshake message (type, body); alerts and ChangeCipherSpec come as (-kind, body)."""
        while len(self.pending) < 4 or len(self.pending) < 4 + int.from_bytes(self.pending[1:4], "big"):
            kind, body = self.record()
            if kind != 22:
                return -kind, body
            self.pending += body
        length = 4 + int.from_bytes(self.pending[1:4], "big")
        m, self.pending = self.pending[:length], self.pending[length:]
        if hashed:
            self.handshake += m
        return m[0], m[4:]

    def send(self, kind, data):
        if self.write_keys:
            rc4, name, secret = self.write_keys
            data = rc4.crypt(data + ssl3_mac(name, secret, self.seq_out, kind, data))
            self.seq_out += 1
        self.sock.sendall(bytes([kind, 3, 0]) + u16(len(data)) + data)

    def send_message(self, kind, body):
        m = bytes([kind]) + u24(len(body)) + body
        self.handshake += m
        self.send(22, m)


def serve3(c, words, cert, key, sessions, temp_key):
    try:
        kind, hello = c.message()
    except EOFError:
        return "probe"
    if kind != 1:
        log("not-a-hello", kind)
        return
    version = be16(hello)
    client_random = hello[2:34]
    session = hello[35:35 + hello[34]]
    log("hello", "%04x" % version, "session", len(session))
    if "close" in words:
        return
    name = next(w for w in words if w in SUITES)
    suite, mac_name, key_bytes, export = SUITES[name]
    server_random = os.urandom(32)
    resumed = session in sessions
    if resumed:
        master, name = sessions[session]
        suite, mac_name, key_bytes, export = SUITES[name]
        new_session = session
    else:
        new_session = os.urandom(32)
    c.send_message(2, u16(0x0300) + server_random + bytes([32]) + new_session + u16(suite) + b"\x00")
    if "null" in words or "overflow" in words:
        if "overflow" in words:
            c.sock.sendall(bytes([22, 3, 0]) + u16(16661) + bytes(16661))
        kind, body = c.message()
        log("alert", body[0], body[1]) if kind == -21 else log("message", kind)
        return
    mac_size = hashlib.new(mac_name).digest_size

    def keys():
        block = expand(master, server_random, client_random, 2 * (mac_size + key_bytes))
        cm, sm = block[:mac_size], block[mac_size:2 * mac_size]
        ck, sk = block[2 * mac_size:2 * mac_size + key_bytes], block[2 * mac_size + key_bytes:]
        if export:
            ck = hashlib.md5(ck + client_random + server_random).digest()
            sk = hashlib.md5(sk + server_random + client_random).digest()
        return (Rc4(ck), mac_name, cm), (Rc4(sk), mac_name, sm)

    def server_finish():
        c.send(20, b"\x01")
        c.write_keys = server_keys
        c.seq_out = 0
        c.send_message(20, ssl3_finished(c.handshake, b"SRVR", master))

    def client_finish():
        kind, body = c.message(hashed=False)
        if kind != -20:
            log("expected-change-cipher", kind, body[:2].hex())
            raise EOFError
        c.read_keys = client_keys
        c.seq_in = 0
        expected = ssl3_finished(c.handshake, b"CLNT", master)
        kind, body = c.message()
        log("client-finished", "ok" if kind == 20 and body == expected else "bad")

    if resumed:
        log("resumed")
        client_keys, server_keys = keys()
        server_finish()
        client_finish()
    else:
        if "hellorequest" in words:
            c.send(22, b"\x00\x00\x00\x00")  # not part of the handshake hash
        chain = u24(len(cert)) + cert
        m = bytes([11]) + u24(len(chain) + 3) + u24(len(chain)) + chain
        c.handshake += m
        if "split" in words:
            c.send(22, m[:100])
            c.send(22, m[100:])
        else:
            c.send(22, m)
        if "split" in words:
            kind, body = c.message()
            log("alert", body[0], body[1]) if kind == -21 else log("message", kind)
            return
        exchange_key = key
        if export or "keyexchange" in words:
            tn, te, _ = temp_key
            modulus = tn.to_bytes((tn.bit_length() + 7) // 8, "big")
            exponent = te.to_bytes((te.bit_length() + 7) // 8, "big")
            params = u16(len(modulus)) + modulus + u16(len(exponent)) + exponent
            signed = (hashlib.md5(client_random + server_random + params).digest() +
                      hashlib.sha1(client_random + server_random + params).digest())
            signature = rsa_sign_raw(key, signed)
            c.send_message(12, params + u16(len(signature)) + signature)
            exchange_key = temp_key
        c.send_message(14, b"")
        kind, body = c.message()
        if kind != 16:
            log("alert", body[0], body[1]) if kind == -21 else log("message", kind)
            return
        pre_master = decrypt(exchange_key, body)
        log("key-exchange", name, len(pre_master), "temporary" if exchange_key is temp_key else "certificate")
        master = expand(pre_master, client_random, server_random, 48)
        client_keys, server_keys = keys()
        client_finish()
        server_finish()
        sessions[new_session] = (master, name)
    kind, request = c.record()
    log("request", request.split(b"\r\n")[0].decode("latin-1"))
    if "ccs" in words:
        c.send(20, b"\x01")
        kind, body = c.record()
        log("alert", body[0], body[1]) if kind == 21 else log("record", kind)
        return
    c.send(23, b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + BODY)


def main():
    args = sys.argv[1:]
    port, cert, key = int(args[0]), pem_to_der(args[1]), key_numbers(args[2])
    args = args[3:]
    client_key = None
    if args and args[0] == "--client-key":
        client_key = key_numbers(args[1])
        args = args[2:]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    sessions, sessions3 = {}, {}
    temp_key = None
    if any("ssl3" in a.split(",") for a in args):
        made = subprocess.run(["openssl", "genrsa", "-traditional", "512"], capture_output=True, check=True).stdout
        text = subprocess.run(["openssl", "rsa", "-text", "-noout"], input=made, capture_output=True,
                              check=True).stdout.decode()
        temp_key = numbers_of(text)
    log("listening", listener.getsockname()[1])
    waiting = Arrivals(listener)
    for scenario in args:
        while True:
            sock = waiting.next()
            if sock is None:
                return
            sock.settimeout(30)
            result = None
            try:
                words = scenario.split(",")
                if "ssl3" in words:
                    result = serve3(Connection3(sock), words, cert, key, sessions3, temp_key)
                else:
                    result = serve(Connection(sock), words, cert, key, client_key, sessions)
            except (EOFError, OSError, ValueError) as e:
                log("closed", type(e).__name__)
            finally:
                sock.close()
            if result != "probe":
                break
        log("end")


class Arrivals:
    """The client's connections in the order they come. Before the end of standard input a call
    blocks until a connection arrives; after it, only connections already queued are taken, and
    None says that there are no more."""

    def __init__(self, listener):
        self.listener = listener
        self.input_open = True

    def next(self):
        while self.input_open:
            ready, _, _ = select.select([self.listener, sys.stdin], [], [], 120)
            if not ready:
                raise TimeoutError("no client within 120 seconds")  # a safety net, not a signal
            if self.listener in ready:
                return self.listener.accept()[0]
            if not os.read(sys.stdin.fileno(), 4096):
                self.input_open = False
        self.listener.setblocking(False)
        try:
            sock = self.listener.accept()[0]
        except BlockingIOError:
            return None
        sock.setblocking(True)
        return sock

if __name__ == "__main__":
    main()
