#!/usr/bin/env python3
"""A page loaded into a real browser frame (brwload --render, a file: URL through the browser's
loads, the HTML document handler, box building, layout and the painter) paints the same picture as
page_render paints the same file in its fixed frame: the layout geometry fixtures and the painting
golden page, pixel for pixel; the golden page also matches its golden picture. A page whose sheet
comes through a link (fetched by the frame's item store) paints what page_render paints for the
page with that sheet in a style element.

brwload_render_test.py BRWLOAD PAGE_RENDER SOURCE_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile

from PIL import Image


def pixels(path):
    image = Image.open(path).convert("RGBA")
    return image.size, list(image.getdata())


def compare(label, got, want):
    got_size, got_pixels = pixels(got)
    want_size, want_pixels = pixels(want)
    if got_size != want_size:
        return f"{label}: size {got_size} against {want_size}"
    for index, (a, b) in enumerate(zip(got_pixels, want_pixels)):
        if a != b:
            x, y = index % got_size[0], index // got_size[0]
            return f"{label}: pixels differ, first at {(x, y)}: {a} against {b}"
    return None


def main():
    brwload, page_render, source = sys.argv[1:4]
    # (page loaded in the frame, page painted by page_render, size)
    pages = [(path, path, "240x320")
             for path in sorted(glob.glob(os.path.join(source, "layout/tests/data/geometry/*.html")))]
    golden_page = os.path.join(source, "paint/tests/data/blocks.html")
    pages.append((golden_page, golden_page, "200x120"))
    render = os.path.join(source, "tools/tests/data/render")
    pages.append((os.path.join(render, "linked.html"), os.path.join(render, "inline.html"), "160x100"))
    if len(pages) < 3:
        print("no fixtures found")
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for path, fixed_path, size in pages:
            name = os.path.splitext(os.path.basename(path))[0]
            frame_png = os.path.join(folder, name + ".frame.png")
            fixed_png = os.path.join(folder, name + ".fixed.png")
            url = "file://" + os.path.abspath(path)
            loaded = subprocess.run([brwload, "--render", frame_png, "--size", size, url], capture_output=True, text=True,
                                    timeout=120)
            if loaded.returncode != 0:
                failures.append(f"{name}: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}")
                continue
            width, height = size.split("x")
            subprocess.run([page_render, "--size", size, fixed_path, fixed_png], check=True, timeout=120)
            problem = compare(name, frame_png, fixed_png)
            if problem is None and path == golden_page:
                problem = compare(name + " (golden)", frame_png, os.path.join(source, "paint/tests/data/blocks.png"))
            if problem is not None:
                failures.append(problem)
            else:
                print(f"{name}: same picture ({width}x{height})")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
