#!/usr/bin/env python3
"""Writes the zip fixtures of the package tests into OUTDIR: archives made by Python's zipfile and by
Info-ZIP's zip, some patched afterwards to carry exactly one fault.

Usage: make_archives.py OUTDIR      (all fixtures)
       make_archives.py --clock FILE (only the clock widget, as kept in tests/data/clock.wgt)
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

FIXED_TIME = (2020, 1, 2, 3, 4, 6)

CLOCK_CONFIG = b"""<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://example.org/clock" version="1.2.3" width="240" height="120">
  <name>Clock</name>
  <description>Shows the time.</description>
  <icon src="icon.png"/>
  <author url="http://example.org/" email="dev@example.org">A. Developer</author>
  <license href="http://example.org/license">Free to use</license>
  <access network="true" plugins="false"/>
  <xwidget profile="1.0" maximizedwidth="480" maximizedheight="320">
    <display type="portrait" width="240" height="320"/>
    <display type="landscape" width="320" height="240" maximizedwidth="640" maximizedheight="480"/>
    <accessControl>
      <netaccess host="time.example.org" port="80"/>
    </accessControl>
  </xwidget>
</widget>
"""
CLOCK_INDEX = b"""<!DOCTYPE html>
<html><head><title>Clock</title><link rel="stylesheet" href="style.css"><script src="clock.js"></script></head>
<body onload="tick()"><div id="face">00:00</div></body></html>
"""
CLOCK_JS = b"function tick() {\n  var d = new Date();\n  document.getElementById('face').textContent =\n" \
           b"      d.getHours() + ':' + ('0' + d.getMinutes()).slice(-2);\n  setTimeout(tick, 1000);\n}\n" * 8
CLOCK_CSS = b"#face { font: bold 48px sans-serif; text-align: center; }\n"
CLOCK_ICON = bytes(range(256)) * 3


def info(name, method=zipfile.ZIP_DEFLATED):
    zi = zipfile.ZipInfo(name, FIXED_TIME)
    zi.compress_type = method
    return zi


def build(members, comment=b""):
    """members: (name, data, method) rows; returns the archive bytes."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in members:
            z.writestr(info(name, method), data)
        z.comment = comment
    return out.getvalue()


def clock():
    return build([
        ("config.xml", CLOCK_CONFIG, zipfile.ZIP_DEFLATED),
        ("index.html", CLOCK_INDEX, zipfile.ZIP_DEFLATED),
        ("clock.js", CLOCK_JS, zipfile.ZIP_DEFLATED),
        ("style.css", CLOCK_CSS, zipfile.ZIP_STORED),
        ("icon.png", CLOCK_ICON, zipfile.ZIP_STORED),
    ])


def central(data):
    """Offsets of the central-directory records, in order."""
    end = data.rfind(b"PK\x05\x06")
    count, offset = struct.unpack_from("<H", data, end + 10)[0], struct.unpack_from("<I", data, end + 16)[0]
    rows = []
    for _ in range(count):
        rows.append(offset)
        n, e, c = struct.unpack_from("<HHH", data, offset + 28)
        offset += 46 + n + e + c
    return rows


def patch32(data, at, value):
    return data[:at] + struct.pack("<I", value) + data[at + 4:]


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self):
        self.buffer = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buffer += b
        return len(b)


def info_zip(folder, args, files, stdin=None):
    subprocess.run(["zip", "-q", "-X"] + args + files, cwd=folder, check=True, input=stdin)


def main(out):
    os.makedirs(out, exist_ok=True)

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    put("clock.wgt", clock())
    put("short21.zip", b"PK\x03\x04" + bytes(17))
    put("no_local.zip", b"JUNK" + build([("index.html", b"<p>hi</p>", zipfile.ZIP_STORED)]))
    big = os.urandom(70000)
    put("comment_65513.zip", build([("index.html", b"hello", zipfile.ZIP_STORED), ("big.bin", big, 0)],
                                   b"c" * 65513))
    put("comment_65514.zip", build([("index.html", b"hello", zipfile.ZIP_STORED), ("big.bin", big, 0)],
                                   b"c" * 65514))
    zero = build([("index.html", b"gone", zipfile.ZIP_STORED)])
    end = zero.rfind(b"PK\x05\x06")
    zero = zero[:end + 8] + struct.pack("<HH", 0, 0) + zero[end + 12:]
    put("zero_entries.zip", zero)
    put("bzip2.zip", build([("index.html", b"<p>bz</p>" * 50, zipfile.ZIP_BZIP2)]))

    text = b"The quick brown fox jumps over the lazy dog.\n" * 40
    bad = build([("index.html", text, zipfile.ZIP_DEFLATED)])
    put("wrong_crc.zip", patch32(bad, central(bad)[0] + 16, zlib.crc32(text) ^ 1))
    put("empty_member.zip", build([("empty.txt", b"", zipfile.ZIP_STORED), ("index.html", b"x", 0)]))
    dup = io.BytesIO()
    with zipfile.ZipFile(dup, "w") as z:
        z.writestr(info("index.html"), b"first")
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            z.writestr(info("index.html"), b"second")
    put("duplicate.zip", dup.getvalue())
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w") as z:
        z.writestr(info("index.html"), text)
        z.writestr(info("b.txt", zipfile.ZIP_STORED), b"stored behind a descriptor")
    put("descriptors.zip", bytes(stream.buffer))
    put("names.zip", build([("index.html", b"root index", 0), ("a/b.png", b"PNGDATA", 0),
                            ("a/", b"", 0)]))

    # Declared sizes that lie: the directory claims 1 GB (and 5 MB) from 1 KB of deflated zeros.
    zeros = build([("bomb.bin", bytes(1 << 20), zipfile.ZIP_DEFLATED), ("index.html", b"x", 0)])
    rows = central(zeros)
    put("bomb.zip", patch32(zeros, rows[0] + 24, 1 << 30))
    put("ratio.zip", patch32(zeros, rows[0] + 24, 5000000))
    # Stops at the declared size: 100 bytes declared of 1,800 inflated, with the CRC of those 100.
    cut = build([("index.html", text, zipfile.ZIP_DEFLATED)])
    r = central(cut)[0]
    cut = patch32(cut, r + 24, 100)
    put("declared_short.zip", patch32(cut, r + 16, zlib.crc32(text[:100])))
    # Truncated data: a stored member whose compressed size is 10 bytes short, and a deflated member
    # that ends before its declared size.
    short = build([("index.html", text, zipfile.ZIP_STORED)])
    put("truncated_stored.zip", patch32(short, central(short)[0] + 20, len(text) - 10))
    long_ = build([("index.html", text, zipfile.ZIP_DEFLATED)])
    put("truncated_deflated.zip", patch32(long_, central(long_)[0] + 24, len(text) + 10))
    # A local header with a wrong signature, one whose offset lies beyond the end, and a directory
    # that starts beyond the end.
    two = build([("index.html", b"one", 0), ("b.txt", b"two", 0)])
    rows = central(two)
    local_b = struct.unpack_from("<I", two, rows[1] + 42)[0]
    put("bad_local.zip", two[:local_b] + b"PK\x09\x09" + two[local_b + 4:])
    put("local_beyond.zip", patch32(two, rows[1] + 42, len(two) + 100))
    end = two.rfind(b"PK\x05\x06")
    put("directory_beyond.zip", patch32(two, end + 16, len(two) + 5))
    climb = build([("index.html", b"ok", 0), ("a/..", b"up", 0), ("x\\..\\y", b"back", 0),
                   ("/abs.txt", b"abs", 0), ("nul\x01x", b"nul", 0), ("../up.txt", b"up2", 0)])
    put("climb.wgt", climb.replace(b"nul\x01x", b"nul\x00x"))

    # The clock widget with one member damaged each way: the style sheet's CRC, the start page's
    # method (99, none known), the script's deflate data (a block type that does not exist).
    good = clock()
    rows = central(good)
    names = [good[r + 46:r + 46 + struct.unpack_from("<H", good, r + 28)[0]].decode() for r in rows]
    css, index, js = rows[names.index("style.css")], rows[names.index("index.html")], rows[names.index("clock.js")]
    put("damaged_crc.wgt", patch32(good, css + 16, struct.unpack_from("<I", good, css + 16)[0] ^ 1))
    method = bytearray(good)
    for at in (index + 10, struct.unpack_from("<I", good, index + 42)[0] + 8):
        struct.pack_into("<H", method, at, 99)
    put("damaged_method.wgt", bytes(method))
    data = bytearray(good)
    local = struct.unpack_from("<I", good, js + 42)[0]
    start = local + 30 + sum(struct.unpack_from("<HH", good, local + 26))
    data[start] = 0x07  # final block of type 3: invalid
    put("damaged_data.wgt", bytes(data))
    # The clock widget and six members of 9.9 MB each: every member within its own limits (under
    # 10 MB, about 230:1), together past what one widget may hold inflated.
    heavy = io.BytesIO()
    with zipfile.ZipFile(heavy, "w") as z:
        with zipfile.ZipFile(io.BytesIO(good)) as c:
            for zi in c.infolist():
                z.writestr(zi, c.read(zi.filename))
        for i in range(6):
            z.writestr(info("heavy%d.js" % i), bytes(9900000), compresslevel=1)
    put("over_budget.wgt", heavy.getvalue())
    # More than 65,535 members: the end record keeps 0xFFFF, the zip64 end record the real count.
    many = io.BytesIO()
    with zipfile.ZipFile(many, "w") as z:
        for i in range(70000):
            z.writestr(info("m%05d" % i, zipfile.ZIP_STORED), b"")
        z.writestr(info("index.html", zipfile.ZIP_STORED), b"last")
    put("many_members.zip", many.getvalue())

    # Info-ZIP archives: folders with their directory entries, an archive comment, data descriptors
    # (written to a pipe) and encryption.
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "w", "img"))
        files = {"w/config.xml": CLOCK_CONFIG, "w/index.html": CLOCK_INDEX, "w/img/icon.png": CLOCK_ICON,
                 "w/img/empty.txt": b"", "w/clock.js": CLOCK_JS}
        for name, data in files.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        for name in files:
            os.utime(os.path.join(tmp, name), (1600000000, 1600000000))
        info_zip(os.path.join(tmp, "w"), ["-r", "-z", os.path.join(tmp, "infozip.zip")], ["."],
                 stdin=b"An archive comment\n")
        info_zip(os.path.join(tmp, "w"), ["-P", "secret", os.path.join(tmp, "encrypted.zip")],
                 ["index.html"])
        piped = subprocess.run(["zip", "-q", "-X", "-fz-", "-", "index.html", "clock.js"],
                               cwd=os.path.join(tmp, "w"), check=True, stdout=subprocess.PIPE).stdout
        put("infozip_descriptors.zip", piped)
        for name in ("infozip.zip", "encrypted.zip"):
            with open(os.path.join(tmp, name), "rb") as f:
                put(name, f.read())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--clock":
        with open(sys.argv[2], "wb") as f:
            f.write(clock())
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit(__doc__)
