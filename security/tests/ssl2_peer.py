#!/usr/bin/env python3
"""A scripted SSL 2.0 server on 127.0.0.1 for the secure-connection client's tests.

Standard library only: hashlib for MD5, pow() with the key numbers that `openssl rsa -text` prints,
and a few-line RC4. It serves one connection per scenario given on the command line, in order, and
logs what it saw on standard output, a line per event:

  ssl2_peer.py PORT CERT.pem KEY.pem [--client-key KEY.pem] SCENARIO...

A scenario is a comma-separated list of words:
  rc4 | export | nocipher   the one cipher kind the server offers (RC4-128, RC4-40 export, or a kind
                            the client does not know)
  badverify                 SERVER-VERIFY echoes the challenge with one byte changed
  request1 | request2       REQUEST-CERTIFICATE with authentication type 1 (MD5 with RSA) or 2
  complain                  after the client's answer to the request, an ERROR 6 before SERVER-FINISHED
  noresume                  a session the client offers is not taken up
"""
import base64
import hashlib
import os
import re
import socket
import subprocess
import sys

KINDS = {"rc4": bytes([1, 0, 0x80]), "export": bytes([2, 0, 0x80]), "nocipher": bytes([5, 0, 0x80])}
BODY = b"".join(bytes([97 + (i * 7) % 26]) for i in range(2000)) + b"\n"


def log(*words):
    print(" ".join(str(w) for w in words), flush=True)


def key_numbers(path):
    text = subprocess.run(["openssl", "rsa", "-in", path, "-text", "-noout"], capture_output=True, text=True,
                          check=True).stdout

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
    listener.listen(4)
    listener.settimeout(60)
    sessions = {}
    for scenario in args:
        while True:
            sock, _ = listener.accept()
            sock.settimeout(30)
            result = None
            try:
                result = serve(Connection(sock), scenario.split(","), cert, key, client_key, sessions)
            except (EOFError, OSError, ValueError) as e:
                log("closed", type(e).__name__)
            finally:
                sock.close()
            if result != "probe":
                break
        log("end")


if __name__ == "__main__":
    main()
