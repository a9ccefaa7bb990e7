#!/usr/bin/env python3
"""Independent key-derivation reference for the secure-connection tests (hashlib and hmac only).

Reads one case per line on standard input and prints one answer line per case:
  ssl3 SUITE PRE CR SR RESUME MASTER  -> master, then every pending-state value (hex, space separated)
  tls  SUITE PRE CR SR RESUME MASTER  -> the same under TLS 1.0
  ssl2 SUITE MASTERKEY CHALLENGE CONNID -> client read key, client write key
  prf SECRET LABELHEX SEED LENGTH     -> PRF output
  tlsfin MASTER LABEL MSGS            -> 12-byte Finished value (label with '_' for spaces)
  ssl3fin ALG MASTER SENDER MSGS      -> SSL 3.0 Finished / CertificateVerify hash ('-' for no sender)
  ssl3mac ALG SECRET SEQ TYPE DATA    -> SSL 3.0 record MAC
  tlsmac ALG SECRET SEQ TYPE DATA     -> TLS 1.0 record MAC
Hex '-' stands for no bytes.
"""
import hashlib
import hmac
import sys

# suite row -> (MAC bytes, key material, expanded key, IV bytes, stream, export)
MAC = {0: 0, 1: 16, 2: 20}
CIPHER = {  # row: (key material, expanded key, iv, stream, export)
    0: (0, 0, 0, True, True), 1: (5, 16, 0, True, True), 2: (16, 16, 0, True, False),
    3: (5, 16, 8, False, True), 4: (16, 16, 8, False, False), 5: (5, 8, 8, False, True),
    6: (8, 8, 8, False, False), 7: (24, 24, 8, False, False), 8: (16, 16, 16, False, False),
    9: (32, 32, 16, False, False), 10: (16, 16, 16, False, False), 11: (32, 32, 16, False, False),
}
SUITE = {  # row: (cipher row, MAC row)
    1: (1, 1), 2: (3, 1), 3: (2, 1), 4: (4, 1), 5: (6, 1), 6: (7, 1), 7: (0, 1), 8: (0, 2),
    9: (1, 1), 10: (3, 1), 11: (5, 2), 12: (2, 1), 13: (2, 2), 14: (6, 2), 15: (7, 2),
    16: (8, 2), 17: (9, 2), 18: (10, 2), 19: (11, 2),
}


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def md5(b):
    return hashlib.md5(b).digest()


def sha1(b):
    return hashlib.sha1(b).digest()


def ssl3_expand(secret, r1, r2, n):
    out = b""
    i = 0
    while len(out) < n:
        label = bytes([ord("A") + i]) * (i + 1)
        out += md5(secret + sha1(label + secret + r1 + r2))
        i += 1
    return out[:n]


def p_hash(name, secret, seed, n):
    out = b""
    a = seed
    while len(out) < n:
        a = hmac.new(secret, a, name).digest()
        out += hmac.new(secret, a + seed, name).digest()
    return out[:n]


def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    s1, s2 = secret[:half], secret[len(secret) - half:]
    a = p_hash("md5", s1, label + seed, n)
    b = p_hash("sha1", s2, label + seed, n)
    return bytes(x ^ y for x, y in zip(a, b))


def sizes(suite):
    crow, mrow = SUITE[suite]
    k, e, v, stream, export = CIPHER[crow]
    m = MAC[mrow]
    if stream:
        v = 0
    return m, k, e, v, export


def split(block, m, k, v):
    parts = []
    for n in (m, m, k, k, v, v):
        parts.append(block[:n])
        block = block[n:]
    return parts  # client mac, server mac, client key, server key, client iv, server iv


def derive(kind, suite, pre, cr, sr, resume, master):
    m, k, e, v, export = sizes(suite)
    length = 2 * (m + k + v)
    if kind == "ssl3":
        if not resume:
            master = ssl3_expand(pre, cr, sr, 48)
        block = ssl3_expand(master, sr, cr, (length + 15) // 16 * 16)
    else:
        if not resume:
            master = prf(pre, b"master secret", cr + sr, 48)
        block = prf(master, b"key expansion", sr + cr, length)
    cm, sm, ck, sk, civ, siv = split(block, m, k, v)
    if export:
        if kind == "ssl3":
            ck, sk = md5(ck + cr + sr)[:e], md5(sk + sr + cr)[:e]
            if v:
                civ, siv = md5(cr + sr)[:v], md5(sr + cr)[:v]
        else:
            ck = prf(ck, b"client write key", cr + sr, e)
            sk = prf(sk, b"server write key", cr + sr, e)
            if v:
                ivs = prf(b"", b"IV block", cr + sr, 2 * v)
                civ, siv = ivs[:v], ivs[v:]
    return [master, cm, sm, ck, sk, civ, siv]


def ssl2(suite, master, challenge, connid):
    _, _, e, _, _ = sizes(suite)
    out = b""
    i = 0
    while len(out) < 2 * e:
        out += md5(master + bytes([ord("0") + i]) + challenge + connid)
        i += 1
    return [out[:e], out[e:2 * e]]


def ssl3fin(alg, master, sender, msgs):
    h = hashlib.md5 if alg == "md5" else hashlib.sha1
    pad = 48 if alg == "md5" else 40
    inner = h(msgs + sender + master + b"\x36" * pad).digest()
    return h(master + b"\x5c" * pad + inner).digest()


def ssl3mac(alg, secret, seq, rtype, data):
    h = hashlib.md5 if alg == "md5" else hashlib.sha1
    pad = 48 if alg == "md5" else 40
    head = seq.to_bytes(8, "big") + bytes([rtype]) + len(data).to_bytes(2, "big")
    inner = h(secret + b"\x36" * pad + head + data).digest()
    return h(secret + b"\x5c" * pad + inner).digest()


def tlsmac(alg, secret, seq, rtype, data):
    head = seq.to_bytes(8, "big") + bytes([rtype, 3, 1]) + len(data).to_bytes(2, "big")
    return hmac.new(secret, head + data, alg).digest()


def answer(words):
    op = words[0]
    if op in ("ssl3", "tls"):
        suite = int(words[1])
        vals = derive(op, suite, unhex(words[2]), unhex(words[3]), unhex(words[4]), words[5] == "1", unhex(words[6]))
    elif op == "ssl2":
        vals = ssl2(int(words[1]), unhex(words[2]), unhex(words[3]), unhex(words[4]))
    elif op == "prf":
        vals = [prf(unhex(words[1]), unhex(words[2]), unhex(words[3]), int(words[4]))]
    elif op == "tlsfin":
        msgs = unhex(words[3])
        vals = [prf(unhex(words[1]), words[2].replace("_", " ").encode(), md5(msgs) + sha1(msgs), 12)]
    elif op == "ssl3fin":
        sender = b"" if words[3] == "-" else words[3].encode()
        vals = [ssl3fin(words[1], unhex(words[2]), sender, unhex(words[4]))]
    elif op == "ssl3mac":
        vals = [ssl3mac(words[1], unhex(words[2]), int(words[3]), int(words[4]), unhex(words[5]))]
    elif op == "tlsmac":
        vals = [tlsmac(words[1], unhex(words[2]), int(words[3]), int(words[4]), unhex(words[5]))]
    else:
        raise SystemExit("unknown case " + op)
    return " ".join(v.hex() if v else "-" for v in vals)


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print(answer(words))


if __name__ == "__main__":
    main()
