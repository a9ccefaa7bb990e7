#!/usr/bin/env python3
"""Pages written the ordinary way, loaded into a real browser frame (brwload --render --elements at
240x320 with the test font): what they draw and where their boxes land, against what
chromium-headless-shell does with the same pages (its boxes are written in the tables below).

- Background images sit at their boxes' padding corners wherever the boxes are, from a sheet or a
  style attribute (with a relative URL), repeated from that corner.
- text-align applies inside table cells (a rule, the style attribute, align=, a header cell's own
  centring) and inside boxes whose overflow is hidden or auto.

brwload_pages_test.py BRWLOAD
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

SIZE = "240x320"
RED, WHITE = (255, 0, 0), (255, 255, 255)


def load(brwload, folder, name, markup):
    """Writes the page, loads it; answers (boxes by id, picture) or a problem string."""
    page = os.path.join(folder, name + ".html")
    with open(page, "w") as out:
        out.write(markup)
    png = os.path.join(folder, name + ".png")
    run = subprocess.run([brwload, "--render", png, "--elements", "--size", SIZE, "file://" + page],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return f"{name}: brwload exit {run.returncode}: {run.stdout}{run.stderr}"
    boxes = {}
    for line in run.stdout.splitlines():
        if line.startswith("#"):
            fields = line.split()
            boxes[fields[0][1:]] = tuple(int(v) for v in fields[1:5])
    return boxes, Image.open(png).convert("RGB")


def backgrounds(brwload, folder):
    """A 10 x 10 red tile no-repeat in bordered absolute boxes (the sheet's rule; a style
    attribute's shorthand with a relative URL and a position; a repeat-x strip): red exactly over
    the tile's place inside each box, white around it."""
    markup = ("<!DOCTYPE html><html><head><style>body{margin:0}"
              "div{position:absolute;width:40px;height:30px;border:1px solid #000;"
              "background:url(tile.png) no-repeat}</style></head><body>"
              "<div id=a></div><div id=b style='left:20px;top:80px'></div>"
              "<div id=c style='left:150px;top:200px'></div>"
              "<div id=s style='left:100px;top:20px;background:#fff url(tile.png) no-repeat 5px 7px'></div>"
              "<div id=x style='left:30px;top:150px;width:45px;background:url(tile.png) repeat-x 3px 0'></div>"
              "</body></html>")
    loaded = load(brwload, folder, "backgrounds", markup)
    if isinstance(loaded, str):
        return [loaded]
    boxes, image = loaded
    # id: the tile's offsets from the padding corner along x (several for a repeat) and y.
    tiles = {"a": ([0], 0), "b": ([0], 0), "c": ([0], 0), "s": ([5], 7), "x": ([-7, 3, 13, 23, 33, 43], 0)}
    problems = []
    for name, (xs, y) in tiles.items():
        if name not in boxes:
            problems.append(f"backgrounds: no box for #{name}")
            continue
        bx, by, bw, bh = boxes[name]
        left, top, right, bottom = bx + 1, by + 1, bx + bw - 1, by + bh - 1  # the padding box
        for py in range(top, bottom):
            for px in range(left, right):
                inside = any(0 <= px - left - x < 10 for x in xs) and 0 <= py - top - y < 10
                want = RED if inside else WHITE
                if image.getpixel((px, py)) != want:
                    problems.append(f"backgrounds: #{name} {(px, py)} is {image.getpixel((px, py))}, not {want}")
                    break
            else:
                continue
            break
    return problems


# The cells and overflow boxes, each holding a 10 x 10 image: (id, chromium's x).
ALIGNED = [("th", 46), ("attr", 185), ("styled", 46), ("rule", 185), ("hidden", 45), ("auto", 90), ("plain", 45)]


def alignment(brwload, folder):
    markup = ("<!DOCTYPE html><html><head><style>body{margin:0;font-size:12px} td.r{text-align:right}</style></head>"
              "<body><table border=1 width=200><tr><th><img id=th src=tile.png></th>"
              "<td align=right><img id=attr src=tile.png></td></tr>"
              "<tr><td style='text-align:center'><img id=styled src=tile.png></td>"
              "<td class=r><img id=rule src=tile.png></td></tr></table>"
              "<div style='text-align:center;overflow:hidden;width:100px'><img id=hidden src=tile.png></div>"
              "<div style='text-align:right;overflow:auto;width:100px'><img id=auto src=tile.png></div>"
              "<div style='text-align:center;width:100px'><img id=plain src=tile.png></div></body></html>")
    loaded = load(brwload, folder, "alignment", markup)
    if isinstance(loaded, str):
        return [loaded]
    boxes, _ = loaded
    return [f"alignment: #{name} at x {boxes.get(name, (None,))[0]}, chromium's {x}"
            for name, x in ALIGNED if boxes.get(name, (None,))[0] != x]


def main():
    brwload = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        Image.new("RGB", (10, 10), RED).save(os.path.join(folder, "tile.png"))
        for label, check in (("backgrounds", backgrounds), ("alignment", alignment)):
            problems = check(brwload, folder)
            failures.extend(problems)
            if not problems:
                print(f"{label}: as chromium")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
