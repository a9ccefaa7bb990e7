#!/usr/bin/env python3
"""A page loaded into a real browser frame (brwload --render, a file: URL through the browser's
loads, the HTML document handler, box building, layout and the painter) paints the same picture as
page_render paints the same file in its fixed frame: the layout geometry fixtures and the painting
golden pages (blocks, opacity groups, borders, a clipping cell, decorations, list markers), pixel for pixel; the golden pages also match their golden pictures. A page whose sheet
comes through a link (fetched by the frame's item store) paints what page_render paints for the
page with that sheet in a style element. Background images of a page (PNG files written here with
PIL) load, decode and paint in the frame where CSS 2.1 (14.2.1) puts their tiles: the expected
picture is built by pasting the tile at those positions. Image elements get their used sizes (natural,
one side given, percentages, limits) with their borders and margins, checked the same way, and the
root element's background (else the body's) covers the view. Form controls are the control
toolkit's own, drawn where their boxes are: a text field covers exactly its element's box and shows
its value in test-font cells, and a page of text, check box, submit, password, radio and textarea
controls matches its golden picture, and so does a file field. An iframe's page is painted inside the iframe's border, as its
golden picture, equal to chromium-headless-shell's screenshot of the page but for its line of text;
iframes sized in percent paint as chromium's screenshots at two window sizes.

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


# The background boxes of the image page: (width, height, repeat, position), stacked from the top.
BACKGROUNDS = [
    (80, 20, "repeat-x", ("10px", "5px")),
    (40, 30, "repeat-y", ("50%", "0px")),
    (60, 20, "no-repeat", ("100%", "100%")),
    (30, 20, "repeat", ("3px", "-2px")),
]


def offset(value, box, tile):
    """The tile's offset in its box: pixels as they are, a percentage aligns that point of the tile
    with that point of the box."""
    if value.endswith("%"):
        return (box - tile) * int(value[:-1]) // 100
    return int(value[:-2])


def expected_backgrounds(tile, width, height):
    """White canvas with each box's tiles pasted from its origin, repeated in the box's directions and
    clipped to the box."""
    canvas = Image.new("RGBA", (width, height), (255, 255, 255, 255))
    top = 0
    for box_width, box_height, repeat, (x, y) in BACKGROUNDS:
        box = Image.new("RGBA", (box_width, box_height), (255, 255, 255, 255))
        ox, oy = offset(x, box_width, tile.width), offset(y, box_height, tile.height)
        xs = [ox]
        ys = [oy]
        if repeat in ("repeat", "repeat-x"):
            start = ox - ((ox + tile.width - 1) // tile.width) * tile.width
            xs = list(range(start, box_width, tile.width))
        if repeat in ("repeat", "repeat-y"):
            start = oy - ((oy + tile.height - 1) // tile.height) * tile.height
            ys = list(range(start, box_height, tile.height))
        for ty in ys:
            for tx in xs:
                box.paste(tile, (tx, ty))
        canvas.paste(box, (0, top))
        top += box_height
    return canvas


def image_page(folder):
    """Writes the tile and the page of background boxes; answers the page and the expected picture."""
    tile = Image.new("RGBA", (8, 6), (200, 0, 0, 255))
    for x in range(3):
        for y in range(6):
            tile.putpixel((x, y), (0, 0, 200, 255))
    tile.putpixel((7, 5), (0, 160, 0, 255))
    tile.save(os.path.join(folder, "tile.png"))
    rules = []
    body = []
    for index, (width, height, repeat, (x, y)) in enumerate(BACKGROUNDS):
        rules.append(f"#b{index} {{ width: {width}px; height: {height}px; background-image: url(tile.png); "
                     f"background-repeat: {repeat}; background-position: {x} {y} }}")
        body.append(f"<div id=b{index}></div>")
    page = os.path.join(folder, "images.html")
    with open(page, "w") as out:
        out.write("<html><head><style>\nbody { margin: 0 }\n" + "\n".join(rules) + "\n</style></head><body>" +
                  "".join(body) + "</body></html>\n")
    expected = os.path.join(folder, "images.expected.png")
    expected_backgrounds(tile, 160, 100).save(expected)
    return page, expected


# Image elements stacked from the top, one a line, each (attributes, style, border box, content box):
# the used sizes of CSS 2.1 10.3.2 and 10.6.2 (a missing side keeps the image's proportions, a
# percentage is of the containing block's width, max-width scales both sides), with margins and
# borders around the content. The image is a 40x20 red PNG.
IMAGES = [
    ("", "", None, (0, 0, 40, 20)),
    ('width="80"', "", None, (0, 20, 80, 40)),
    ("", "width: 20px; height: 30px; border: 2px solid #0000ff; margin: 3px", (3, 63, 24, 34), (5, 65, 20, 30)),
    ("", "width: 50%", None, (0, 100, 50, 25)),
    ("", "max-width: 10px", None, (0, 125, 10, 5)),
]


def img_page(folder):
    """Writes the image and the page of image elements; answers the page and the expected picture."""
    Image.new("RGBA", (40, 20), (255, 0, 0, 255)).save(os.path.join(folder, "red.png"))
    body = []
    expected = Image.new("RGBA", (160, 140), (255, 255, 255, 255))
    for attributes, style, border, (x, y, w, h) in IMAGES:
        body.append(f'<div style="width: 100px"><img src="red.png" {attributes} style="{style}"></div>')
        if border is not None:
            bx, by, bw, bh = border
            expected.paste((0, 0, 255, 255), (bx, by, bx + bw, by + bh))
        expected.paste((255, 0, 0, 255), (x, y, x + w, y + h))
    page = os.path.join(folder, "img.html")
    with open(page, "w") as out:
        out.write('<html><body style="margin: 0">' + "".join(body) + "</body></html>\n")
    picture = os.path.join(folder, "img.expected.png")
    expected.save(picture)
    return page, picture


# Canvas backgrounds (CSS 2.1 14.2): the root element's background covers the whole view; without
# one, the body's does. Each page: (html style, body style, [(x, y, expected colour)]) in a 60x60 view
# whose body is 20 px high at 8 px from the edges.
CANVAS = [
    ("", "background: #00ff00", [(2, 2, (0, 255, 0)), (30, 50, (0, 255, 0)), (30, 20, (0, 255, 0))]),
    ("background: #0000ff", "background: #00ff00", [(2, 2, (0, 0, 255)), (30, 50, (0, 0, 255)), (30, 20, (0, 255, 0))]),
    ("", "", [(2, 2, (255, 255, 255)), (30, 20, (255, 255, 255))]),
]


def canvas_pages(brwload, folder):
    """Problems with the canvas background pages, one a line."""
    problems = []
    for index, (html_style, body_style, points) in enumerate(CANVAS):
        page = os.path.join(folder, f"canvas{index}.html")
        with open(page, "w") as out:
            out.write(f'<html style="{html_style}"><body style="margin: 8px; {body_style}">'
                      '<div style="height: 20px"></div></body></html>\n')
        png = os.path.join(folder, f"canvas{index}.png")
        loaded = subprocess.run([brwload, "--render", png, "--size", "60x60", "file://" + page], capture_output=True,
                                text=True, timeout=120)
        if loaded.returncode != 0:
            problems.append(f"canvas{index}: brwload exit {loaded.returncode}")
            continue
        image = Image.open(png).convert("RGB")
        for x, y, colour in points:
            if image.getpixel((x, y)) != colour:
                problems.append(f"canvas{index}: {(x, y)} is {image.getpixel((x, y))}, not {colour}")
    return problems


# The line of text inside the iframe of iframe.html: the test font's cells there, the browser's font
# in chromium's picture (x, y, width, height).
IFRAME_TEXT_LINE = (13, 40, 120, 18)


def iframe_page(brwload, source, folder):
    """An iframe's page (a coloured block and a line of text) painted inside the iframe's border:
    the picture as its golden, and as chromium-headless-shell's screenshot of the same page
    everywhere but on the line of text."""
    render = os.path.join(source, "tools/tests/data/render")
    png = os.path.join(folder, "iframe.png")
    loaded = subprocess.run([brwload, "--render", png, "--size", "200x120",
                             "file://" + os.path.join(render, "iframe.html")], capture_output=True, text=True,
                            timeout=120)
    if loaded.returncode != 0:
        return [f"iframe: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}"]
    problem = compare("iframe (golden)", png, os.path.join(render, "iframe.png"))
    if problem is not None:
        return [problem]
    got = Image.open(png).convert("RGB")
    chromium = Image.open(os.path.join(render, "iframe.chromium.png")).convert("RGB")
    tx, ty, tw, th = IFRAME_TEXT_LINE
    for y in range(got.height):
        for x in range(got.width):
            if tx <= x < tx + tw and ty <= y < ty + th:
                continue
            if got.getpixel((x, y)) != chromium.getpixel((x, y)):
                return [f"iframe: {(x, y)} is {got.getpixel((x, y))}, chromium's {chromium.getpixel((x, y))}"]
    return []


def percent_iframes(brwload, source, folder):
    """Iframes sized in percent of their page (a block one and an inline one), their pages laid out
    at the frames' widths: every pixel as chromium-headless-shell's screenshot, in a 400 x 300 and
    a 300 x 200 window."""
    render = os.path.join(source, "tools/tests/data/render")
    for size in ("400x300", "300x200"):
        png = os.path.join(folder, f"iframe_percent.{size}.png")
        loaded = subprocess.run([brwload, "--render", png, "--size", size,
                                 "file://" + os.path.join(render, "iframe_percent.html")], capture_output=True,
                                text=True, timeout=120)
        if loaded.returncode != 0:
            return [f"iframe_percent {size}: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}"]
        problem = compare(f"iframe_percent {size} (chromium)", png,
                          os.path.join(render, f"iframe_percent.{size}.chromium.png"))
        if problem is not None:
            return [problem]
    return []


def control_pages(brwload, source, folder):
    """The field's picture against its box and the controls page against its golden."""
    problems = []
    field = os.path.join(folder, "field.html")
    with open(field, "w") as out:
        out.write('<!DOCTYPE html><html><body style="margin:0;background:#fff">'
                  '<input id="t" value="abc" size="6"></body></html>')
    png = os.path.join(folder, "field.png")
    loaded = subprocess.run([brwload, "--render", png, "--elements", "--size", "100x40", "file://" + field],
                            capture_output=True, text=True, timeout=120)
    if loaded.returncode != 0:
        return [f"field: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}"]
    box = [line.split()[1:] for line in loaded.stdout.splitlines() if line.startswith("#t ")]
    if len(box) != 1:
        return [f"field: no box for #t in {loaded.stdout!r}"]
    x, y, w, h = (int(v) for v in box[0])
    (width, height), data = pixels(png)
    drawn = [(i % width, i // width) for i, p in enumerate(data) if p[:3] != (255, 255, 255)]
    if not drawn:
        return ["field: nothing drawn"]
    xs, ys = [p[0] for p in drawn], [p[1] for p in drawn]
    got = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    if got != (x, y, w, h):
        problems.append(f"field: drawn over {got}, its box is {(x, y, w, h)}")
    # "abc" in the 12-pixel test font: three black cells one pixel narrower than their 6-pixel advance.
    middle = y + h // 2
    row = "".join("#" if data[middle * width + i][:3] == (0, 0, 0) else "." for i in range(x, x + w))
    runs = [len(run) for run in row.split(".") if run]
    if runs != [5, 5, 5]:
        problems.append(f"field: text cells {runs} on row {middle}: {row}")
    # The simple controls, the selects (a drop-down showing its selected option, as wide as its
    # widest, and a list box with two selected rows, a group label and a row cut by the box) and a
    # file field (its text box
    # at the text box's own preferred width and the "select" button beside it, in the field's box).
    for name, size in (("controls", "160x80"), ("selects", "160x80"), ("file", "200x40")):
        page = os.path.join(source, f"tools/tests/data/render/{name}.html")
        png = os.path.join(folder, f"{name}.png")
        loaded = subprocess.run([brwload, "--render", png, "--size", size, "file://" + page], capture_output=True,
                                text=True, timeout=120)
        if loaded.returncode != 0:
            problems.append(f"{name}: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}")
            continue
        problem = compare(name, png, os.path.join(source, f"tools/tests/data/render/{name}.png"))
        if problem is not None:
            problems.append(problem)
    return problems


def scroll_pages(brwload, folder):
    """An element whose overflow is not visible paints its border and background, and its content
    inside its padding box only: a 100 px square in a 40 x 10 box with a 2 px border."""
    page = os.path.join(folder, "scroll.html")
    with open(page, "w") as out:
        out.write('<!DOCTYPE html><html><body style="margin:0;background:#fff">'
                  '<div style="overflow:hidden;width:40px;height:10px;border:2px solid #f00;padding:0 2px 0 0;'
                  'background:#00f"><div style="width:100px;height:100px;background:#000"></div></div>'
                  '</body></html>')
    png = os.path.join(folder, "scroll.png")
    loaded = subprocess.run([brwload, "--render", png, "--size", "80x40", "file://" + page],
                            capture_output=True, text=True, timeout=120)
    if loaded.returncode != 0:
        return [f"scroll: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}"]
    image = Image.open(png).convert("RGB")
    red, black, white = (255, 0, 0), (0, 0, 0), (255, 255, 255)
    # (x, y, colour): borders at the box's edges (46 x 14), the content from the padding box's
    # corner to its far edges (the right padding scrolls with it), nothing beyond the box.
    points = [(0, 0, red), (45, 7, red), (20, 13, red), (2, 2, black), (43, 11, black), (20, 6, black),
              (47, 5, white), (60, 5, white), (5, 14, white), (5, 30, white)]
    return [f"scroll: {(x, y)} is {image.getpixel((x, y))}, not {colour}"
            for x, y, colour in points if image.getpixel((x, y)) != colour]


def list_pages(brwload, folder):
    """Lists in a real frame: the built-in indents (a list's start padding and a dd's start margin,
    40 px) and a marker left of every item, the parsed ones and one a script appends."""
    page = os.path.join(folder, "lists.html")
    with open(page, "w") as out:
        out.write('<!DOCTYPE html><html><body style="margin:0;background:#fff;font-size:12px">'
                  '<ul id="u" style="margin:0"><li id="a">ab</li></ul>'
                  '<ol id="o" style="margin:0"><li id="b">cd</li></ol>'
                  '<dl style="margin:0"><dd id="d">ef</dd></dl>'
                  '<script>var e = document.createElement("li"); e.id = "m";'
                  'e.appendChild(document.createTextNode("gh")); document.getElementById("u").appendChild(e);'
                  '</script></body></html>')
    png = os.path.join(folder, "lists.png")
    loaded = subprocess.run([brwload, "--render", png, "--elements", "--size", "120x80", "file://" + page],
                            capture_output=True, text=True, timeout=120)
    if loaded.returncode != 0:
        return [f"lists: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}"]
    boxes = {line.split()[0][1:]: [int(v) for v in line.split()[1:]]
             for line in loaded.stdout.splitlines() if line.startswith("#")}
    problems = []
    for item in ("a", "m", "b", "d"):
        if item not in boxes or boxes[item][0] != 40:
            problems.append(f"lists: #{item} at {boxes.get(item)}, not 40 px in")
    (width, height), data = pixels(png)
    for item in ("a", "m", "b"):
        if item not in boxes:
            continue
        _, y, _, h = boxes[item]
        marked = any(data[row * width + col][:3] != (255, 255, 255)
                     for row in range(y, min(y + h, height)) for col in range(0, 40))
        if not marked:
            problems.append(f"lists: no marker left of #{item}")
    return problems


def main():
    brwload, page_render, source = sys.argv[1:4]
    # (page loaded in the frame, page painted by page_render, size)
    pages = [(path, path, "240x320")
             for path in sorted(glob.glob(os.path.join(source, "layout/tests/data/geometry/*.html")))]
    # The painting golden pages, each also against its golden picture.
    goldens = {}
    for name, size in (("blocks", "200x120"), ("opacity", "200x160"), ("borders", "200x180"),
                       ("table_clip", "200x100"), ("decorations", "200x160"), ("list", "200x180")):
        golden_page = os.path.join(source, "paint/tests/data", name + ".html")
        goldens[golden_page] = os.path.join(source, "paint/tests/data", name + ".png")
        pages.append((golden_page, golden_page, size))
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
            if problem is None and path in goldens:
                problem = compare(name + " (golden)", frame_png, goldens[path])
            if problem is not None:
                failures.append(problem)
            else:
                print(f"{name}: same picture ({width}x{height})")
        for label, (page, expected), size, passed in (
                ("images", image_page(folder), "160x100", "backgrounds where CSS puts them"),
                ("img", img_page(folder), "160x140", "image elements sized and placed as CSS says")):
            frame_png = os.path.join(folder, label + ".frame.png")
            loaded = subprocess.run([brwload, "--render", frame_png, "--size", size, "file://" + page],
                                    capture_output=True, text=True, timeout=120)
            if loaded.returncode != 0:
                failures.append(f"{label}: brwload exit {loaded.returncode}: {loaded.stdout}{loaded.stderr}")
                continue
            problem = compare(label, frame_png, expected)
            if problem is not None:
                failures.append(problem)
            else:
                print(f"{label}: {passed} ({size})")
        controls = control_pages(brwload, source, folder)
        failures.extend(controls)
        if not controls:
            print("controls: drawn at their boxes, the controls page as its golden")
        framed = iframe_page(brwload, source, folder)
        failures.extend(framed)
        if not framed:
            print("iframe: its page painted inside its border, as chromium places it")
        percent = percent_iframes(brwload, source, folder)
        failures.extend(percent)
        if not percent:
            print("iframe_percent: frames sized by their boxes, their pages at those widths, as chromium")
        scroll = scroll_pages(brwload, folder)
        failures.extend(scroll)
        if not scroll:
            print("scroll: border and background painted, the content clipped to the padding box")
        lists = list_pages(brwload, folder)
        failures.extend(lists)
        if not lists:
            print("lists: indented, every item with its marker")
        canvas = canvas_pages(brwload, folder)
        failures.extend(canvas)
        if not canvas:
            print("canvas: the root's background, else the body's, covers the view")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
