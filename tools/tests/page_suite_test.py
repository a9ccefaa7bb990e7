#!/usr/bin/env python3
"""The page suite: small pages written as widgets write them (floats, a table layout, a form with
every control, a canvas scene, a list built by script, document.write, external scripts,
background images, a toolbar of controls), each loaded by `brwload` in a real browser frame at
240x320 with the fixed-metric test font, beside the references a real browser made of the same
pages (tools/page_suite_refs.py: NAME.boxes and NAME.png, committed beside the page, so that this
test needs no browser).

- Boxes: every element with an id has the browser's border box within 2 px (brwload --elements).
- Pictures: for a page whose opening comment names "picture", brwload --render's picture has the
  browser's colour at every pixel, but for text and blends: a pixel that is near black in either
  picture is ink (the test font's glyphs are bars in the browser and whole cells in our canvas;
  where text goes is checked by the boxes), and a colour that occurs fewer than BLEND times in the
  browser's picture is a blend (an antialiased edge) and is not compared. A page whose comment
  names "drawing" has no text: every pixel but the blends is compared, dark ones too.

- The player: a "drawing" page is also packed as a widget of 240x268 with the folder's other
  files and shown by the player program itself (`tobrel --headless --screenshot`), drawn through
  its own drawing port into its 16-bit back buffer; the widget's area of the screen (below the
  26-pixel status strip) has the colours of the top 268 rows of the browser's picture, within
  PLAYER_SLACK a channel (the 16-bit pixels), the blends left out as above.

Every known difference is a line of known_differences.txt in the folder, with its status and
reason; a listed difference must still differ as written (a box as listed, a picture region with
a differing pixel in it), so that the list is brought up to date when a difference is mended.

Usage: page_suite_test.py BRWLOAD FOLDER TOBREL
"""
import collections
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image

from browser_boxes_test import parse as parse_boxes

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from page_suite_refs import kinds  # noqa: E402

TOLERANCE = 2
BLEND = 8
INK = 80
SIZE = "240x320"
PLAYER_SLACK = 8
PLAYER_TOP, PLAYER_HEIGHT = 26, 268  # the widget area of the player's 240x320 screen
PLAYER_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/page_suite" version="1.0" width="240"
 height="268"><name>page suite</name></widget>
"""
STATUSES = ("changes:", "design", "open")


def numbers(text):
    text = text.strip()
    return None if text == "-" else [int(v) for v in text.split()]


def read_known(path):
    """(box entries {(page, id): (ours, theirs, status, reason)}, region entries {("picture" or
    "player", page): [(rect, status, reason)]}, faults in the file)."""
    boxes, pictures, faults = {}, collections.defaultdict(list), []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            head = fields[0].split()
            try:
                if head[0] == "box" and len(head) == 3 and len(fields) == 5:
                    entry = (numbers(fields[1]), numbers(fields[2]), fields[3], fields[4])
                    boxes[(head[1], head[2].lstrip("#"))] = entry
                elif head[0] in ("picture", "player") and len(head) == 2 and len(fields) == 4:
                    rect = numbers(fields[1])
                    if rect is None or len(rect) != 4:
                        raise ValueError("a region is X Y W H")
                    pictures[(head[0], head[1])].append((rect, fields[2], fields[3]))
                else:
                    raise ValueError("not a box, picture or player line")
                if not fields[-2].startswith(STATUSES):
                    raise ValueError("the status is changes:WHO, design or open")
            except (ValueError, IndexError) as error:
                faults.append(f"known_differences.txt:{number}: {error}")
    return boxes, pictures, faults


def compare_boxes(name, ours, theirs, known):
    failures = []
    for element in sorted(set(ours) | set(theirs)):
        got_ours, got_theirs = ours.get(element), theirs.get(element)
        listed = known.get((name, element))
        if listed:
            want_ours, want_theirs, status, reason = listed
            if got_ours != want_ours or got_theirs != want_theirs:
                failures.append(f"{name} #{element}: listed as ours {want_ours} against {want_theirs} ({status}: "
                                f"{reason}), now ours {got_ours} against {got_theirs}: bring the list up to date")
            continue
        if got_ours is None or got_theirs is None or any(
                abs(a - b) > TOLERANCE for a, b in zip(got_ours, got_theirs)):
            failures.append(f"{name} #{element}: ours {got_ours}, the browser's {got_theirs}")
    for (page, element) in known:
        if page == name and element not in ours and element not in theirs:
            failures.append(f"{name} #{element}: listed, but neither side has the element")
    return failures


def inside(x, y, rect):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def compare_pictures(name, a, b, regions, ink, slack=0):
    """The failures of picture a (ours) against b (the browser's): stray differences, and listed
    regions without one."""
    if a.size != b.size:
        return [f"{name}: picture size {a.size} against {b.size}"]
    counts = collections.Counter(b.getdata())
    pa, pb = a.load(), b.load()
    hit = [False] * len(regions)
    stray = []
    for y in range(a.height):
        for x in range(a.width):
            want, got = pb[x, y], pa[x, y]
            if (max(abs(p - q) for p, q in zip(got, want)) <= slack or counts[want] < BLEND or
                    (ink and (max(want) < INK or max(got) < INK))):
                continue
            listed = False
            for i, (rect, _, _) in enumerate(regions):
                if inside(x, y, rect):
                    hit[i] = listed = True
            if not listed:
                stray.append((x, y, got, want))
    failures = []
    if stray:
        xs, ys = [s[0] for s in stray], [s[1] for s in stray]
        x, y, got, want = stray[0]
        failures.append(f"{name}: {len(stray)} pixels differ in {min(xs)} {min(ys)} {max(xs) - min(xs) + 1} "
                        f"{max(ys) - min(ys) + 1}, the first {(x, y)} ours {got}, the browser's {want}")
    for (rect, status, reason), seen in zip(regions, hit):
        if not seen:
            failures.append(f"{name}: the listed region {rect} ({status}: {reason}) no longer differs: "
                            "bring the list up to date")
    return failures


def player_picture(tobrel, page, scratch):
    """The page as the player shows it in a widget window: the widget's area of the screenshot, or
    the failure's text."""
    folder = os.path.dirname(page)
    package = os.path.join(scratch, "page.wgt")
    with zipfile.ZipFile(package, "w") as z:
        z.writestr("config.xml", PLAYER_CONFIG)
        z.write(page, "index.html")
        for other in sorted(os.listdir(folder)):
            if not other.endswith((".html", ".boxes", ".txt", ".md")) and not other.startswith("."):
                z.write(os.path.join(folder, other), other)
    home = tempfile.mkdtemp(dir=scratch)
    shot = os.path.join(scratch, "player.png")
    run = subprocess.run([tobrel, "--headless", "--screenshot", shot, "--exit-after-shot", "--answer", "yes", package],
                         env=dict(os.environ, TOBREL_HOME=home), capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or not os.path.exists(shot):
        return f"tobrel exited {run.returncode}: {run.stderr[-400:]}"
    image = Image.open(shot).convert("RGB")
    os.remove(shot)
    return image.crop((0, PLAYER_TOP, image.width, PLAYER_TOP + PLAYER_HEIGHT))


def main():
    brwload, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    tobrel = sys.argv[3]
    known_boxes, known_pictures, failures = read_known(os.path.join(folder, "known_differences.txt"))
    pages = sorted(glob.glob(os.path.join(folder, "*.html")))
    with tempfile.TemporaryDirectory(prefix="page_suite_") as scratch:
        for page in pages:
            name = os.path.basename(page)
            stem = page[:-len(".html")]
            wanted = kinds(page)
            if not wanted:
                failures.append(f"{name}: its opening comment names no comparison")
                continue
            url = "file://" + page
            if "boxes" in wanted:
                run = subprocess.run([brwload, "--elements", "--size", SIZE, url], capture_output=True, text=True,
                                     timeout=120)
                with open(stem + ".boxes", encoding="utf-8") as f:
                    theirs = parse_boxes(f.read())
                if run.returncode != 0:
                    failures.append(f"{name}: brwload --elements exited {run.returncode}: {run.stderr[-400:]}")
                else:
                    failures += compare_boxes(name, parse_boxes(run.stdout), theirs, known_boxes)
            if "picture" in wanted or "drawing" in wanted:
                ours = os.path.join(scratch, name + ".png")
                run = subprocess.run([brwload, "--render", ours, "--size", SIZE, url], capture_output=True, text=True,
                                     timeout=120)
                if run.returncode != 0 or not os.path.exists(ours):
                    failures.append(f"{name}: brwload --render exited {run.returncode}: {run.stderr[-400:]}")
                else:
                    failures += compare_pictures(name, Image.open(ours).convert("RGB"),
                                                 Image.open(stem + ".png").convert("RGB"),
                                                 known_pictures.get(("picture", name), []), "drawing" not in wanted)
            if "drawing" in wanted:
                shown = player_picture(tobrel, page, scratch)
                if isinstance(shown, str):
                    failures.append(f"{name} in the player: {shown}")
                else:
                    theirs = Image.open(stem + ".png").convert("RGB").crop((0, 0, shown.width, shown.height))
                    failures += compare_pictures(name + " in the player", shown, theirs,
                                                 known_pictures.get(("player", name), []), False, PLAYER_SLACK)
    for _, page in known_pictures:
        if not os.path.exists(os.path.join(folder, page)):
            failures.append(f"known_differences.txt names {page}, which is not in the suite")
    listed = len(known_boxes) + sum(len(v) for v in known_pictures.values())
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(pages)} pages, {listed} listed differences, {len(failures)} failures")
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
