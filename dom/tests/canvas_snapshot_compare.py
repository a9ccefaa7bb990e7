#!/usr/bin/env python3
"""Checks canvas drawing from script against the cairo library's drawing of the same calls.

Each scene of the graphics layer's cairo comparison (graphics/tests/data/canvas_reference.py, whose
scenes, reference interpreter and goals are used unchanged) becomes a page whose script makes the
scene's calls on a 64 x 64 canvas element of a 32-bit display; pagerun --snapshot writes the
canvas's bitmap, which must
meet the same goals against cairo's drawing as the graphics layer's own drawing does. The scene
with images is left to the graphics layer's comparison and the frame tests: pages run by pagerun
load no image files.

Usage: canvas_snapshot_compare.py PAGERUN
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "graphics", "tests", "data"))
import canvas_reference as reference  # noqa: E402

import cairo  # noqa: E402

NUMERIC = {"lineWidth", "globalAlpha", "miterLimit"}
KEYWORDS = {"lineJoin", "lineCap"}


def css_colour(text):
    # "#rrggbbaa" as the rgba() text the page's colour parser reads.
    if len(text) == 9 and text[0] == "#":
        r, g, b, a = (int(text[i:i + 2], 16) for i in (1, 3, 5, 7))
        return "rgba(%d,%d,%d,%s)" % (r, g, b, repr(a / 255))
    return text


def script_of(scene):
    lines = []
    for line in scene.strip().splitlines():
        words = line.split()
        name, args = words[0], words[1:]
        if name in ("fillStyle", "strokeStyle"):
            value = "g" if args[0] == "gradient" else json.dumps(css_colour(args[0]))
            lines.append("x.%s = %s;" % (name, value))
        elif name in KEYWORDS:
            lines.append("x.%s = %s;" % (name, json.dumps(args[0])))
        elif name in NUMERIC:
            lines.append("x.%s = %s;" % (name, args[0]))
        elif name in ("createLinearGradient", "createRadialGradient"):
            lines.append("g = x.%s(%s);" % (name, ", ".join(args)))
        elif name == "addColorStop":
            lines.append("g.addColorStop(%s, %s);" % (args[0], json.dumps(css_colour(args[1]))))
        else:
            if name == "arc" and len(args) == 5:
                args.append("false")  # the script method takes its direction flag
            if name == "arc" and len(args) == 6 and args[5] == "1":
                args[5] = "true"
            lines.append("x.%s(%s);" % (name, ", ".join(args)))
    return "\n".join(lines)


def draw_page(tool, scene):
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "scene.html")
        out = os.path.join(tmp, "out.png")
        with open(page, "w") as f:
            f.write('<body style="margin:0"><canvas width="%d" height="%d"></canvas><script>\n'
                    'var x = document.getElementsByTagName("canvas")[0].getContext("2d"), g = null;\n%s\n'
                    'print("drawn");\n</script></body>\n' % (reference.SIZE, reference.SIZE, script_of(scene)))
        run = subprocess.run([tool, "--fake-clock", "--argb-display", "--snapshot", out, page], capture_output=True,
                             text=True)
        if run.returncode != 0 or not run.stdout.startswith("log: drawn\n"):
            raise RuntimeError("pagerun: exit %d, %s%s" % (run.returncode, run.stdout[:400], run.stderr))
        # pagerun writes 8-bit RGBA, which cairo reads as ARGB32.
        surface = cairo.ImageSurface.create_from_png(out)
        if surface.get_format() != cairo.FORMAT_ARGB32:
            raise RuntimeError("pagerun: the snapshot is not RGBA")
        return bytes(surface.get_data()), surface.get_stride()


def check_equal_stops(tool):
    # Two stops of equal offset keep their order of addition: the colour before the offset is the
    # first stop's, after it the second's.
    scene = "createLinearGradient 0 0 64 0\naddColorStop 0.5 #ff0000\naddColorStop 0.5 #0000ff\n" \
            "fillStyle gradient\nfillRect 0 0 64 64\n"
    data, stride = draw_page(tool, scene)
    px = lambda x, y: tuple(data[y * stride + x * 4:y * stride + x * 4 + 4])
    ok = px(10, 10) == (0, 0, 255, 255) and px(54, 10) == (255, 0, 0, 255)
    print("equal stop offsets: left %r right %r %s" % (px(10, 10), px(54, 10), "ok" if ok else "MISS"))
    return ok


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    reference.draw_ours = draw_page
    reference.IMAGE = ""  # no scene drawn here names the image
    ok = check_equal_stops(argv[1])
    for name, scene in reference.SCENES.items():
        if "IMAGE" in scene:
            continue
        ok &= reference.compare(argv[1], name, scene)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
