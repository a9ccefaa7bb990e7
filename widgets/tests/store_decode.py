#!/usr/bin/env python3
"""Reads the files of a widget store folder on its own (struct and binascii only) and describes them.

    store_decode.py describe FOLDER     one block of lines per file, files in name order
    store_decode.py golden FOLDER       writes the reference files of the tests into FOLDER

Device names are "wm" + base name with the mirror letter ("a"/"b") and the copy digit ("1"/"2")
inserted before the extension. Blocked files carry a CRC-16 (polynomial 0x1021, initial 0xFFFF,
final complement) after every block of 102,400 bytes; checksummed files are described with their
CRC-32 (non-reflected, all ones in and out).
"""
import binascii
import os
import re
import struct
import sys

BLOCK = 102400
MIRRORED = {"ctre.uni", "cnam.uni", "csum.uni", "capi.uni", "ccst.uni", "pref.uni"}


def mirrored(base):
    """Store-wide files and each widget's ".mad" are kept as an a/b pair of blocked copies."""
    return base in MIRRORED or base.endswith(".mad")


def crc16(data):
    return binascii.crc_hqx(data, 0xFFFF) ^ 0xFFFF


def crc32(data):
    # The non-reflected CRC-32 equals the bit-reversed reflected one over bit-reversed bytes.
    def rev8(b):
        return int("{:08b}".format(b)[::-1], 2)

    table = bytes(rev8(i) for i in range(256))
    value = binascii.crc32(data.translate(table)) & 0xFFFFFFFF
    return int("{:032b}".format(value)[::-1], 2)


def unblock(raw, size=BLOCK):
    """The data of a blocked file and the number of blocks, or raises ValueError naming the bad block."""
    data = bytearray()
    at = 0
    count = 0
    while at < len(raw):
        piece = raw[at:at + size + 2]
        if len(piece) <= 2:
            raise ValueError("short block %d" % count)
        body, check = piece[:-2], struct.unpack(">H", piece[-2:])[0]
        if crc16(body) != check:
            raise ValueError("bad block %d" % count)
        data += body
        at += len(piece)
        count += 1
    return bytes(data), count


def block(data, size=BLOCK):
    out = bytearray()
    for at in range(0, len(data), size):
        body = data[at:at + size]
        out += body + struct.pack(">H", crc16(body))
    return bytes(out)


def split_name(device):
    """(base name, mirror letter or '-', copy digit or '-') of a device name, or None."""
    if not device.startswith("wm"):
        return None
    name = device[2:]
    if name.endswith(".lck"):
        return name, "-", "-"
    m = re.match(r"^(.*?)([ab]?)([12])(\.[^.]*)$", name)
    if not m:
        return None
    stem, letter, digit, ext = m.groups()
    base = stem + ext
    if mirrored(base) and not letter:
        return None
    return base, letter or "-", digit


def records(data):
    if len(data) < 5 or data[-5:] != b"\nEND!":
        raise ValueError("damaged")
    out = []
    for line in data.split(b"\n")[:-1]:
        if line == b"END!":
            break
        if len(line) < 5 or line[:1] not in (b"F", b"I"):
            raise ValueError("damaged")
        out.append("record %s %d %s" % (line[:1].decode(), struct.unpack(">I", line[1:5])[0], line[5:].decode("latin-1")))
    return out


def csum_entries(data):
    out, at = [], 0
    while len(data) - at >= 4:
        (n,) = struct.unpack(">I", data[at:at + 4])
        if n + 8 > len(data) - at:
            raise ValueError("entry past the end")
        name = data[at + 4:at + 4 + n].decode("latin-1")
        (value,) = struct.unpack(">I", data[at + 4 + n:at + 8 + n])
        out.append("entry %s %08x" % (name, value))
        at += 8 + n
    if at != len(data):
        raise ValueError("stray bytes")
    return out


def tree_nodes(data):
    if len(data) % 16:
        raise ValueError("node file size")
    return ["node %d %d %d %d" % struct.unpack(">iiIi", data[i:i + 16]) for i in range(0, len(data), 16)]


def tree_names(data):
    out, at = [], 0
    while at < len(data):
        if len(data) - at < 8:
            raise ValueError("names run short")
        ident, n = struct.unpack(">iI", data[at:at + 8])
        if n > len(data) - at - 8:
            raise ValueError("name past the end")
        out.append('folder %d "%s"' % (ident, data[at + 8:at + 8 + n].decode("latin-1")))
        at += 8 + n
    return out


def index_entries(data):
    """The widget index: the next serial, then per widget its id, serial, name, id text and version."""
    if len(data) < 4:
        raise ValueError("index runs short")
    out = ["serial next %d" % struct.unpack(">i", data[:4])[0]]
    at = 4
    while at < len(data):
        if len(data) - at < 8:
            raise ValueError("index entry runs short")
        ident, serial = struct.unpack(">ii", data[at:at + 8])
        at += 8
        texts = []
        for _ in range(3):
            if len(data) - at < 4:
                raise ValueError("index entry runs short")
            (n,) = struct.unpack(">I", data[at:at + 4])
            if n > len(data) - at - 4:
                raise ValueError("index text past the end")
            texts.append(data[at + 4:at + 4 + n].decode("latin-1"))
            at += 4 + n
        out.append('widget %d serial %d "%s" "%s" "%s"' % ((ident, serial) + tuple(texts)))
    return out


def mad_fields(data):
    """A widget's own fields: signer domain, state word, descriptor address, package address, signed
    flag, extra text, package charset id; texts are a length and bytes, or the length 0xFFFFFFFF."""
    out, at = [], 0

    def word():
        nonlocal at
        if len(data) - at < 4:
            raise ValueError("mad runs short")
        (v,) = struct.unpack(">i", data[at:at + 4])
        at += 4
        return v

    def text():
        nonlocal at
        n = word() & 0xFFFFFFFF
        if n == 0xFFFFFFFF:
            return "-"
        if n > len(data) - at:
            raise ValueError("mad text past the end")
        t = data[at:at + n].decode("latin-1")
        at += n
        return '"%s"' % t

    for label, read in (("domain", word), ("state", word), ("descriptor", text), ("package", text),
                        ("signed", word), ("extra", text), ("charset", word)):
        out.append("%s %s" % (label, read()))
    if at != len(data):
        raise ValueError("mad has stray bytes")
    return out


def describe(folder):
    lines = []
    for device in sorted(os.listdir(folder)):
        parts = split_name(device)
        if parts is None:
            lines.append("%s unknown" % device)
            continue
        base, letter, digit = parts
        with open(os.path.join(folder, device), "rb") as f:
            raw = f.read()
        try:
            if base.endswith(".lck"):
                lines.append("%s %s journal" % (device, base))
                lines += ["  " + r for r in records(raw)]
            elif mirrored(base):
                data, count = unblock(raw)
                lines.append("%s %s %s %s blocks=%d" % (device, base, letter, digit, count))
                kind = "mad" if base.endswith(".mad") else base.split(".")[0]
                body = {"csum": csum_entries, "ctre": tree_nodes, "cnam": tree_names, "mad": mad_fields}.get(kind)
                if kind == "capi":
                    # The index is described by its bytes and, when they decode, its entries too.
                    lines.append("  data bytes=%d crc=%08x" % (len(data), crc32(data)))
                    try:
                        lines += ["  " + r for r in index_entries(data)]
                    except ValueError:
                        pass
                elif body is None:
                    lines.append("  data bytes=%d crc=%08x" % (len(data), crc32(data)))
                else:
                    lines += ["  " + r for r in body(data)]
            else:
                lines.append("%s %s %s %s bytes=%d crc=%08x" % (device, base, letter, digit, len(raw), crc32(raw)))
        except ValueError as e:
            lines.append("%s %s %s" % (device, base, e))
    return "\n".join(lines) + "\n"


def golden(folder):
    def put(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    nodes = struct.pack(">iiIi", -1, 1, 0, 0) + b"".join(struct.pack(">iiIi", i, 2, 3, -1) for i in (1, 2, 3))
    names = struct.pack(">iI", -1, 0)
    for c in "ab":
        put("wmctre%s1.uni" % c, block(nodes))
        put("wmcnam%s1.uni" % c, block(names))
    entries = b""
    for name, content in ((b"0001.wgt", b"hello"), (b"0001.wdf", b"123456789")):
        entries += struct.pack(">I", len(name)) + name + struct.pack(">I", crc32(content))
    for c in "ab":
        put("wmcsum%s1.uni" % c, block(entries))
    put("wm00011.wgt", b"hello")
    put("wm00011.wdf", b"123456789")
    mad = struct.pack(">iiI", 2, 0x10203, 25) + b"http://example.test/w.wdf" + struct.pack(">IiIi", 0xFFFFFFFF, 1, 0xFFFFFFFF, 106)
    for c in "ab":
        put("wm0001%s1.mad" % c, block(mad))
    index = struct.pack(">i", 3)
    for ident, serial, texts in ((1, 1, (b"Clock", b"http://example.test/clock", b"1.0")),
                                 (2, 2, (b"Notes", b"urn:notes", b"2.10.3"))):
        index += struct.pack(">ii", ident, serial) + b"".join(struct.pack(">I", len(t)) + t for t in texts)
    for c in "ab":
        put("wmcapi%s1.uni" % c, block(index))
    put("wmclcf.lck", b"F" + struct.pack(">I", 1) + b"capi.uni\nF" + struct.pack(">I", 0) + b"pref.uni\nEND!")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("describe", "golden"):
        sys.exit(__doc__)
    if sys.argv[1] == "describe":
        sys.stdout.write(describe(sys.argv[2]))
    else:
        golden(sys.argv[2])
