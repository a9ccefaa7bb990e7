#!/usr/bin/env python3
"""The view host's fixed list of view calls (tools/viewhost_demo) at zoom 1000 and 1500 against
their goldens, over the tests' fixed font: each output is a 240x320 RGBA image whose pixels equal
its golden's, and the two zooms differ.
Usage: viewhost_demo_test.py VIEWHOST_DEMO [--update]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FONT = os.path.join(HERE, "..", "..", "tools", "make_test_font.py")
ZOOMS = (1000, 1500)


def main():
    demo = sys.argv[1]
    failed = 0
    images = {}
    with tempfile.TemporaryDirectory() as tmp:
        font = os.path.join(tmp, "fixed.ttf")
        subprocess.run(["/usr/bin/python3", MAKE_FONT, font], check=True)
        for zoom in ZOOMS:
            golden_path = os.path.join(HERE, "data", "viewhost_demo_%d.png" % zoom)
            out = os.path.join(tmp, "out_%d.png" % zoom)
            subprocess.run([demo, "--screen", "240x320", "--font", font, "--zoom", str(zoom), out], check=True)
            image = Image.open(out)
            image.load()
            assert image.size == (240, 320), image.size
            assert image.mode == "RGBA", image.mode
            images[zoom] = image.tobytes()
            if "--update" in sys.argv:
                image.save(golden_path)
                continue
            golden = Image.open(golden_path).convert("RGBA")
            if golden.tobytes() != image.tobytes():
                diff = sum(1 for a, b in zip(golden.getdata(), image.getdata()) if a != b)
                print("viewhost_demo zoom %d: %d pixels differ from %s" % (zoom, diff, golden_path))
                failed = 1
    if images[1000] == images[1500]:
        print("viewhost_demo: the zoom changed nothing")
        failed = 1
    if not failed:
        print("viewhost_demo: equal to the goldens")
    return failed


if __name__ == "__main__":
    sys.exit(main())
