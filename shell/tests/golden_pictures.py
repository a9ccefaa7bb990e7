"""The sample widgets' golden pictures (shell/tests/data/goldens) and how screenshots are compared
with them: exactly, outside the areas named as changing from run to run and the desktop's status
icons. With TOBREL_UPDATE_GOLDENS=1 a screenshot is written as the new golden instead."""
import os
import re
import subprocess
import zipfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDENS = os.path.join(HERE, "data", "goldens")
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Areas (left, top, right, bottom) whose pixels change from run to run.
CHANGING = {"clock": [(18, 52, 223, 116)]}

# The screen classes that take the small status icons (18 pixels, gap 5), portrait or landscape.
SMALL_ICON_SCREENS = {(240, 320), (240, 400), (240, 240), (320, 320)}


def status_strip(size):
    """The widget desktop's status icons, one row of five cells in the screen's top right corner
    (left, top, right, bottom). Their values are the host's power supply and network, and the
    connection icon steps a frame a second: every screenshot comparison leaves them out."""
    width, height = size
    pitch = 23 if tuple(sorted(size)) in SMALL_ICON_SCREENS else 44
    return (width - 5 * pitch, 0, width - 1, pitch - 1)


def outside_status_strip(points, size):
    """The (x, y) points that lie outside the status icons."""
    left, top, right, bottom = status_strip(size)
    return [(x, y) for x, y in points if not (left <= x <= right and top <= y <= bottom)]


def make_font(folder):
    """The tests' fixed-metric font file, made in the folder."""
    path = os.path.join(folder, "fixed.ttf")
    subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "make_test_font.py"), path], check=True)
    return path


def fitting_copy(package, folder, size=(200, 200)):
    """A copy of the package in the folder whose widget has the given size: one that fits the work
    area inside its margins, so that the window stays where it is whatever a press on it does (a
    drag puts a floating window back inside those margins)."""
    path = os.path.join(folder, os.path.basename(package))
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(path, "w") as target:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "config.xml":
                data = re.sub(rb'width="\d+" height="\d+"', b'width="%d" height="%d"' % size, data, count=1)
            target.writestr(item, data)
    return path


def differences(image, golden, left_out=()):
    """The pixels that differ outside the left-out areas: a count and the box around them."""
    if image.size != golden.size:
        return -1, None
    a, b = image.load(), golden.load()
    count, box = 0, None
    for y in range(image.size[1]):
        for x in range(image.size[0]):
            if any(l <= x <= r and t <= y <= btm for l, t, r, btm in left_out):
                continue
            if a[x, y] != b[x, y]:
                count += 1
                box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return count, box


def check_golden(test, name, image):
    path = os.path.join(GOLDENS, name + ".png")
    if os.environ.get("TOBREL_UPDATE_GOLDENS") == "1":
        os.makedirs(GOLDENS, exist_ok=True)
        image.save(path)
        return
    test.assertTrue(os.path.exists(path), "no golden " + path)
    left_out = list(CHANGING.get(name, ())) + [status_strip(image.size)]
    count, box = differences(image, Image.open(path).convert("RGB"), left_out)
    test.assertEqual(count, 0, "%s: %d pixels differ from the golden, within %s" % (name, count, box))
