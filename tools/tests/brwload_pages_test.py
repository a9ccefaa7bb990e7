#!/usr/bin/env python3
"""Pages written the ordinary way, loaded into a real browser frame (brwload --render --elements at
240x320 with the test font): what they draw and where their boxes land, against what
chromium-headless-shell does with the same pages (its boxes are written in the tables below).

- Background images sit at their boxes' padding corners wherever the boxes are, from a sheet or a
  style attribute (with a relative URL), repeated from that corner.
- text-align applies inside table cells (a rule, the style attribute, align=, a header cell's own
  centring) and inside boxes whose overflow is hidden or auto.
- Form controls draw their text in their own colour unless the page styles the control itself.
- A drop-down is as wide as its widest option; a button element as wide as an input button.
- A canvas shows the page where nothing was drawn.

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


BACKGROUNDS_PAGE = ("<!DOCTYPE html><html><head><style>body{margin:0}"
                    "div{position:absolute;width:40px;height:30px;border:1px solid #000;"
                    "background:url(tile.png) no-repeat}</style></head><body>"
                    "<div id=a></div><div id=b style='left:20px;top:80px'></div>"
                    "<div id=c style='left:150px;top:200px'></div>"
                    "<div id=s style='left:100px;top:20px;background:#fff url(tile.png) no-repeat 5px 7px'></div>"
                    "<div id=x style='left:30px;top:150px;width:45px;background:url(tile.png) repeat-x 3px 0'></div>"
                    "</body></html>")


def backgrounds(boxes, image):
    """A 10 x 10 red tile no-repeat in bordered absolute boxes (the sheet's rule; a style
    attribute's shorthand with a relative URL and a position; a repeat-x strip): red exactly over
    the tile's place inside each box, white around it."""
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
ALIGNMENT_PAGE = ("<!DOCTYPE html><html><head><style>body{margin:0;font-size:12px} td.r{text-align:right}</style></head>"
                  "<body><table border=1 width=200><tr><th><img id=th src=tile.png></th>"
                  "<td align=right><img id=attr src=tile.png></td></tr>"
                  "<tr><td style='text-align:center'><img id=styled src=tile.png></td>"
                  "<td class=r><img id=rule src=tile.png></td></tr></table>"
                  "<div style='text-align:center;overflow:hidden;width:100px'><img id=hidden src=tile.png></div>"
                  "<div style='text-align:right;overflow:auto;width:100px'><img id=auto src=tile.png></div>"
                  "<div style='text-align:center;width:100px'><img id=plain src=tile.png></div></body></html>")


def alignment(boxes, image):
    """text-align in cells (rule, style attribute, align=, th) and in overflow boxes."""
    return [f"alignment: #{name} at x {boxes.get(name, (None,))[0]}, chromium's {x}"
            for name, x in ALIGNED if boxes.get(name, (None,))[0] != x]


def inside(image, box, colour):
    """How many pixels of the box are that colour."""
    x, y, w, h = box
    return sum(1 for py in range(y, y + h) for px in range(x, x + w) if image.getpixel((px, py)) == colour)


COLOURS_PAGE = ("<!DOCTYPE html><html><body style='margin:0;font-size:12px'>"
                "<div style='background:#00f;color:#fff;padding:4px'>bar"
                "<select id=s><option>30 m</option></select><button id=b>new</button>"
                "<input id=t value=abc size=4><input id=i type=button value=go><textarea id=a rows=1 cols=4>xy</textarea>"
                "<input id=r value=red size=4 style='color:#f00'><input id=y value=bg size=4 style='background:#ff0'>"
                "</div></body></html>")


def control_colours(boxes, image):
    """Controls on a blue bar with white text draw their text in their own colour (black); a
    control given a colour of its own, or only a background, draws its text in that colour (black
    under the background)."""
    problems = []
    # id: the colour its text must show in
    for name, text in (("s", (0, 0, 0)), ("b", (0, 0, 0)), ("t", (0, 0, 0)), ("i", (0, 0, 0)), ("a", (0, 0, 0)),
                       ("r", RED), ("y", (0, 0, 0))):
        if name not in boxes:
            problems.append(f"control_colours: no box for #{name}")
            continue
        if inside(image, boxes[name], text) < 10:
            problems.append(f"control_colours: #{name} shows no text in {text}")
    return problems


WIDTHS_PAGE = ("<!DOCTYPE html><html><body style='margin:0;font-size:12px'>"
               "<select id=short><option>30 m</option><option>1 h</option></select><br>"
               "<select id=long><option>Short</option><option>A much longer option</option></select><br>"
               "<select id=added><option>30 m</option></select><br>"
               "<select id=renamed><option>30 m</option></select><br>"
               "<button id=button>new</button><br><input id=input type=button value=new>"
               "<script>document.getElementById('added').add(new Option('A much longer option'));"
               "document.getElementById('renamed').options[0].text = 'A much longer option';"
               "</script></body></html>")


def control_widths(boxes, image):
    """A drop-down is as wide as its widest option (the test font's 6-pixel cells: "A much longer
    option" is 16 cells wider than "30 m"), also when script adds an option or changes its text; a
    button element is as wide as an input button with the same label (chromium: 40 and 40)."""
    width = {name: box[2] for name, box in boxes.items()}
    problems = []
    if "short" not in width or width.get("long") != width["short"] + 96:
        problems.append(f"control_widths: drop-downs {width.get('short')} and {width.get('long')}, not 96 apart")
    for name, like in (("added", "long"), ("renamed", "long")):
        if width.get(name) != width.get(like):
            problems.append(f"control_widths: #{name} is {width.get(name)} wide, #{like} {width.get(like)}")
    if width.get("button") is None or width.get("button") != width.get("input"):
        problems.append(f"control_widths: button {width.get('button')} wide, input button {width.get('input')}")
    return problems


CANVAS_PAGE = ("<!DOCTYPE html><html><body style='margin:0;background:#0f0'>"
               "<canvas id=c width=60 height=60></canvas>"
               "<canvas id=d width=30 height=30 style='width:60px;height:60px'></canvas><script>"
               "var x = document.getElementById('c').getContext('2d'); x.fillStyle = '#f00'; x.beginPath();"
               "x.arc(30, 30, 20, 0, Math.PI * 2, false); x.fill();"
               "var y = document.getElementById('d').getContext('2d'); y.fillStyle = '#00f';"
               "y.fillRect(10, 10, 10, 10);</script></body></html>")


def canvas_over_page(boxes, image):
    """A canvas on a green page shows the page where nothing was drawn: a red circle on green, as
    chromium paints it; a canvas scaled by its style shows the page too."""
    if "c" not in boxes or "d" not in boxes:
        return [f"canvas: boxes {boxes}"]
    cx, cy, _, _ = boxes["c"]
    dx, dy, _, _ = boxes["d"]
    green, blue = (0, 255, 0), (0, 0, 255)
    points = [(cx + 2, cy + 2, green), (cx + 30, cy + 30, RED), (cx + 57, cy + 57, green),
              (dx + 2, dy + 2, green), (dx + 30, dy + 30, blue), (dx + 50, dy + 50, green)]
    return [f"canvas: {(x, y)} is {image.getpixel((x, y))}, not {colour}"
            for x, y, colour in points if image.getpixel((x, y)) != colour]


def main():
    brwload = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        Image.new("RGB", (10, 10), RED).save(os.path.join(folder, "tile.png"))
        for label, page, check in (("backgrounds", BACKGROUNDS_PAGE, backgrounds),
                                   ("alignment", ALIGNMENT_PAGE, alignment),
                                   ("control_colours", COLOURS_PAGE, control_colours),
                                   ("control_widths", WIDTHS_PAGE, control_widths),
                                   ("canvas", CANVAS_PAGE, canvas_over_page)):
            loaded = load(brwload, folder, label, page)
            problems = [loaded] if isinstance(loaded, str) else check(*loaded)
            failures.extend(problems)
            if not problems:
                print(f"{label}: as chromium")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
