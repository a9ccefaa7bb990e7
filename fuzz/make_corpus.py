#!/usr/bin/env python3
"""Writes the seed corpora of the foundation and security fuzz targets into fuzz/corpus/.

Certificates and keys are made with the openssl command line into a scratch folder; only public
material (the certificate, its public key, a name) is kept. Rerunning replaces the seeds of these
targets; targets of other subsystems keep their own seeds.
"""
import os
import random
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fresh(target):
    shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)


def charset_seeds():
    fresh("charset_convert")
    text = "Tobrel \u00e9t\u00e9 \u65e5\u672c\u8a9e \uac00\ub098 \u4e2d\u6587 \u0416\u0436 \u20ac"
    # (to, from, codec of the text): the first two bytes pick the charset ids.
    rows = [(35, 1, "shift_jis"), (1, 35, "utf-8"), (36, 2, "euc_jp"), (35, 3, "iso2022_jp"),
            (4, 35, "utf-8"), (35, 7, "euc_kr"), (35, 11, "gb18030"), (35, 13, "big5hkscs"),
            (12, 36, "utf-16-be"), (35, 37, "utf-16-le"), (35, 40, "utf-32-be"), (19, 20, "koi8_r")]
    for i, (to, frm, codec) in enumerate(rows):
        data = text.encode(codec, errors="ignore")
        put("charset_convert", f"seed{i:02d}", bytes([to, frm]) + data)
    put("charset_convert", "cut", bytes([35, 1]) + b"\x82")


def der_seeds():
    fresh("der")
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.pem")
        cert = os.path.join(tmp, "cert.der")
        subprocess.run(["openssl", "genrsa", "-traditional", "-out", key, "512"], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "req", "-new", "-x509", "-key", key, "-sha1", "-days", "3650",
                        "-subj", "/C=NO/O=Tobrel Test/CN=seed.example", "-outform", "DER", "-out", cert],
                       check=True, capture_output=True)
        pub = subprocess.run(["openssl", "rsa", "-in", key, "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
        rsapub = subprocess.run(["openssl", "rsa", "-in", key, "-RSAPublicKey_out", "-outform", "DER"],
                                check=True, capture_output=True).stdout
        with open(cert, "rb") as f:
            put("der", "certificate", f.read())
        put("der", "public_key_info", pub)
        put("der", "rsa_public_key", rsapub)
    # A DigestInfo of SHA-1 and a UTCTime text.
    put("der", "digest_info", bytes.fromhex("3021300906052b0e03021a05000414") + bytes(range(20)))
    put("der", "utc_time", b"491231235959Z")


def bignum_seeds():
    fresh("bignum")
    rng = random.Random(7)
    for i, (la, lb, lm) in enumerate([(1, 1, 1), (8, 8, 4), (64, 64, 64), (128, 16, 96), (3, 0, 12)]):
        out = bytearray()
        for n in (la, lb, lm):
            out.append(n)
            out += bytes(rng.randrange(256) for _ in range(n))
        put("bignum", f"seed{i}", bytes(out))


def date_seeds():
    fresh("date_text")
    texts = ["\x00Sun, 06 Nov 1994 08:49:37 GMT", "\x01Sunday, 06-Nov-94 08:49:37 GMT",
             "\x04Sun Nov  6 08:49:37 1994", "\x00Wed, 09 Jun 2021 10:18:14 +0900",
             "\x04 2026-12-17T01:23:44Z", "\x00 12/31/1999 23:59:59", "\x00Thu, 01 Jan 1970 00:00:00 PST"]
    for i, t in enumerate(texts):
        put("date_text", f"seed{i}", t.encode("latin-1"))


def keyword_seeds():
    fresh("keyword")
    for i, t in enumerate([b"div", b"HREF", b"amp", b"aliceblue", b"screen", b"px", b"aacute",
                           b"http://www.w3.org/1999/xhtml", b"x-height"]):
        put("keyword", f"seed{i}", t)


def escape_seeds():
    fresh("escape")
    for i, t in enumerate([b"a%20b", b"%zz%4", b"%%41%4g", b"100%", "caf\u00e9 & co".encode()]):
        put("escape", f"seed{i}", t)


if __name__ == "__main__":
    charset_seeds()
    der_seeds()
    bignum_seeds()
    date_seeds()
    keyword_seeds()
    escape_seeds()
