#!/usr/bin/env python3
"""The drawing port's fixed scene (tools/gdiport_demo) against its golden, over the tests' fixed
font: python3-pil reads the output as a 240x320 RGBA image whose pixels equal the golden's.
Usage: gdiport_demo_test.py GDIPORT_DEMO [--update]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "data", "gdiport_demo.png")
MAKE_FONT = os.path.join(HERE, "..", "..", "tools", "make_test_font.py")


def main():
    demo = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        font = os.path.join(tmp, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", MAKE_FONT, font], check=True)
        out = os.path.join(tmp, "out.png")
        subprocess.run([demo, "--screen", "240x320", "--font", font, out], check=True)
        image = Image.open(out)
        image.load()
        assert image.size == (240, 320), image.size
        assert image.mode == "RGBA", image.mode
        if "--update" in sys.argv:
            image.save(GOLDEN)
            return 0
        golden = Image.open(GOLDEN).convert("RGBA")
        if golden.tobytes() != image.tobytes():
            diff = sum(1 for a, b in zip(golden.getdata(), image.getdata()) if a != b)
            print("gdiport_demo: %d pixels differ from %s" % (diff, GOLDEN))
            return 1
    print("gdiport_demo: equal to the golden")
    return 0


if __name__ == "__main__":
    sys.exit(main())
