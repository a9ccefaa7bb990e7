#!/usr/bin/env python3
"""Signed widget packages for the signature tests, made at test time.

make_signed_packages.py OUT

Makes keys and certificates with the openssl command line (a domain root, a signer it issued, an
expired signer it issued, a stranger's root and signer, a self-signed key of no domain, a DSA key),
then for each package a folder with its members and a template signature.xml (one Reference per
member, URI the member name, no Transforms, SHA-1, the signature method, Canonical XML 1.0) signed
by xmlsec1 --sign in that folder, and the package zipped from the folder with Python's zipfile.
Each package is verified by xmlsec1 --verify --trusted-pem with the root it should chain to; OUT/
results.txt lists "name status" (0 accepted, otherwise xmlsec1's exit status).

The folder also keeps every certificate as NAME.pem and NAME.der, root.b64 (the root's DER in Base64
on one line) and signer.key.der (the signer's PKCS #1 private key, DER) for the tests that sign
themselves.
"""
import base64
import os
import subprocess
import sys
import zipfile

DSIG = "http://www.w3.org/2000/09/xmldsig#"
C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"
RSA_SHA1 = DSIG + "rsa-sha1"
DSA_SHA1 = DSIG + "dsa-sha1"

MEMBERS = [
    ("config.xml", b'<?xml version="1.0" encoding="UTF-8"?>\r\n<widget xmlns="http://www.w3.org/ns/widgets" '
                   b'id="http://example.org/signed" version="1.0">\r\n  <name>Signed</name>\r\n</widget>\r\n'),
    ("index.html", b"<!DOCTYPE html>\n<html><body><p>Signed &amp; sealed</p></body></html>\n"),
    ("js/app.js", b"var x = 1;\n" * 300),
]

CA_CONFIG = """[ ca ]
default_ca = local
[ local ]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha1
policy = any
copy_extensions = none
unique_subject = no
[ any ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
"""


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_keys(keys):
    os.makedirs(keys, exist_ok=True)
    with open(os.path.join(keys, "ca.cnf"), "w") as f:
        f.write(CA_CONFIG)
    open(os.path.join(keys, "index.txt"), "w").close()
    with open(os.path.join(keys, "serial"), "w") as f:
        f.write("1000\n")

    def root(name, subject):
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
             name + ".pem", "-days", "3650", "-sha1", "-subj", subject], keys)

    def issue(name, subject, ca, dates=None):
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
             "-subj", subject], keys)
        span = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "3650"]
        run(["openssl", "ca", "-batch", "-config", "ca.cnf", "-cert", ca + ".pem", "-keyfile", ca + ".key", "-in",
             name + ".csr", "-out", name + ".pem", "-extensions", "leaf", "-notext"] + span, keys)

    root("root", "/O=Test/CN=Test domain root")
    issue("signer", "/O=Test/CN=Test signer", "root")
    issue("expired", "/O=Test/CN=Expired signer", "root", ("20200101000000Z", "20210101000000Z"))
    root("stranger_root", "/O=Other/CN=Stranger root")
    issue("stranger", "/O=Other/CN=Stranger signer", "stranger_root")
    root("lone", "/O=Other/CN=Lone self-signed")
    run(["openssl", "dsaparam", "-out", "dsa.param", "2048"], keys)
    run(["openssl", "gendsa", "-out", "dsa.key", "dsa.param"], keys)
    run(["openssl", "req", "-x509", "-new", "-key", "dsa.key", "-out", "dsa.pem", "-days", "3650", "-sha1",
         "-subj", "/O=Test/CN=DSA signer"], keys)
    for name in ("root", "signer", "expired", "stranger_root", "stranger", "lone"):
        run(["openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der"], keys)
    run(["openssl", "rsa", "-in", "signer.key", "-traditional", "-outform", "DER", "-out", "signer.key.der"], keys)
    with open(os.path.join(keys, "root.der"), "rb") as f:
        with open(os.path.join(keys, "root.b64"), "w") as out:
            out.write(base64.b64encode(f.read()).decode())


def template(members, method):
    refs = "".join(
        '    <Reference URI="%s">\n      <DigestMethod Algorithm="%ssha1"/>\n      <DigestValue></DigestValue>\n'
        '    </Reference>\n' % (name, DSIG) for name, _ in members)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Signature xmlns="%s">\n  <SignedInfo>\n'
            '    <CanonicalizationMethod Algorithm="%s"/>\n    <SignatureMethod Algorithm="%s"/>\n%s'
            '  </SignedInfo>\n  <SignatureValue/>\n  <KeyInfo>\n    <X509Data/>\n  </KeyInfo>\n</Signature>\n'
            % (DSIG, C14N, method, refs))


def write_members(folder, members):
    for name, data in members:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def sign(folder, keys, key, certs, method):
    with open(os.path.join(folder, "template.xml"), "w") as f:
        f.write(template(MEMBERS, method))
    pem = ",".join([os.path.join(keys, key)] + [os.path.join(keys, c) for c in certs])
    run(["xmlsec1", "--sign", "--privkey-pem", pem, "--output", "signature.xml", "template.xml"], folder)
    os.remove(os.path.join(folder, "template.xml"))


def pack(folder, out, directories=()):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for d in directories:
            z.writestr(zipfile.ZipInfo(d), b"")
        for name, _ in MEMBERS:
            z.write(os.path.join(folder, name), name)
        z.write(os.path.join(folder, "signature.xml"), "signature.xml")


def xmlsec_verify(folder, trusted):
    return subprocess.run(["xmlsec1", "--verify", "--trusted-pem", trusted, "signature.xml"], cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def main():
    out = os.path.abspath(sys.argv[1])
    keys = out
    make_keys(keys)
    root = os.path.join(keys, "root.pem")
    results = []

    def package(name, key, certs, method=RSA_SHA1, change=None, directories=(), trusted=root):
        folder = os.path.join(out, name)
        os.makedirs(folder)
        write_members(folder, MEMBERS)
        sign(folder, keys, key, certs, method)
        if change:
            change(folder)
        pack(folder, os.path.join(out, name + ".wgt"), directories)
        results.append((name, xmlsec_verify(folder, trusted)))

    def change_member(folder):
        with open(os.path.join(folder, "index.html"), "ab") as f:
            f.write(b"<script>evil()</script>")

    def change_signed_info(folder):
        # The member changed and its digest in SignedInfo brought along.
        change_member(folder)
        import hashlib
        with open(os.path.join(folder, "index.html"), "rb") as f:
            digest = base64.b64encode(hashlib.sha1(f.read()).digest()).decode()
        path = os.path.join(folder, "signature.xml")
        with open(path) as f:
            text = f.read()
        at = text.index('URI="index.html"')
        start = text.index("<DigestValue>", at) + len("<DigestValue>")
        end = text.index("</DigestValue>", start)
        with open(path, "w") as f:
            f.write(text[:start] + digest + text[end:])

    package("good", "signer.key", ["signer.pem", "root.pem"])
    package("leaf_only", "signer.key", ["signer.pem"])
    package("member_changed", "signer.key", ["signer.pem", "root.pem"], change=change_member)
    package("signed_info_changed", "signer.key", ["signer.pem", "root.pem"], change=change_signed_info)
    package("lone", "lone.key", ["lone.pem"])
    package("stranger", "stranger.key", ["stranger.pem"])
    package("expired", "expired.key", ["expired.pem", "root.pem"])
    package("unreferenced_dir", "signer.key", ["signer.pem", "root.pem"], directories=("js/",))
    package("dsa", "dsa.key", ["dsa.pem"], method=DSA_SHA1, trusted=os.path.join(keys, "dsa.pem"))
    with open(os.path.join(out, "results.txt"), "w") as f:
        for name, status in results:
            f.write("%s %d\n" % (name, status))


if __name__ == "__main__":
    main()
