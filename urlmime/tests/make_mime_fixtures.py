#!/usr/bin/env python3
"""Writes one small file per content signature of the magic sniffer into the folder given, named
<name>.bin. Each is a plausible start of such a file, so that `file --mime-type` can judge it too."""
import io
import struct
import sys
import zlib
from pathlib import Path


def png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\x00\x00")) + chunk(b"IEND", b"")


def gzip():
    body = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = body.compress(b"hello") + body.flush()
    return b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + data + struct.pack("<II", zlib.crc32(b"hello"), 5)


def zipped():
    import zipfile
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("a.txt", "hello")
    return buffer.getvalue()


def bmp():
    pixels = b"\x00\x00\xff\x00"
    header = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


FIXTURES = {
    "gif89a": b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
              b"\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    "gif87a": b"GIF87a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00"
              b"\x00\x02\x02D\x01\x00;",
    "jpeg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + b"\x00" * 16,
    "png": png(),
    "bmp": bmp(),
    "mng": b"\x8aMNG\r\n\x1a\n\x00\x00\x00\x1cMHDR\x00\x00\x00\x01\x00\x00\x00\x01" + b"\x00" * 20,
    "mpeg": b"\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8" + b"\x00" * 16,
    "xpm": b"/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c #000000\",\n\"a\"};\n",
    "ico": b"\x00\x00\x01\x00\x01\x00\x01\x01\x00\x00\x01\x00\x20\x00\x30\x00\x00\x00\x16\x00\x00\x00" + b"\x00" * 48,
    "swf": b"FWS\x06\x1e\x00\x00\x00\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x0c\x01\x00",
    "rmf": b".RMF\x00\x00\x00\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "pdf": b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n",
    "gzip": gzip(),
    "zip": zipped(),
    "quicktime_moov": b"\x00\x00\x00\x10moov\x00\x00\x00\x08mvhd" + b"\x00" * 8,
    "quicktime_ftyp": b"\x00\x00\x00\x14ftypqt  \x00\x00\x02\x00qt  " + b"\x00" * 8,
    "asf": bytes([0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C])
           + b"\x00" * 16,
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in FIXTURES.items():
    (out / (name + ".bin")).write_bytes(data)
print("\n".join(sorted(FIXTURES)))
