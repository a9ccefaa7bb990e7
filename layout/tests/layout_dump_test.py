#!/usr/bin/env python3
"""tools/layout_dump over the geometry pages: each page's --elements lines at --width 240 are the
CSS 2.1 positions written by hand in its .expected file (a page's comment marks where the engine
differs and why), and the whole dump is byte-identical at budgets 0, 1, 5 and unlimited and with
the page's bytes fed to the frame 1 and 7 at a time. --remove
takes an element out and lays the page out again: the tree keeps its invariants, the element's
boxes are gone and the line containers it separated are one. --frames dumps each iframe's page after
the page's own tree (which shows each iframe's embedded-frame box), laid out in a frame of the size
its box came to (300 x 150 without a size, a percentage of the page's width resolved): a percentage
width in the child's page is a share of that frame's width (the page has no doctype: the iframe's
percentage height is one of the window's height, as in the browser). A frameset page is shown in a real
browser frame: the document handler's records and the frame code place its frames, and a recording
frame-load hook tells which URLs they would load; the cells are checked against HTML 4.01's frames
chapter ("100,*,2*" in 400 px gives 100, 100 and 200; borders come off the size before the tracks
share it), a nested frameset's frames lie in its cell, and a frame past the grid gets no frame and
loads nothing."""
import pathlib
import subprocess
import sys

BUDGETS = [["--budget", "0"], ["--budget", "1"], ["--budget", "5"], []]
CHUNKS = ["1", "7"]


def run(tool, args, stdin=None):
    return subprocess.run([tool] + args, capture_output=True, text=True, timeout=60, input=stdin)


def main():
    tool = sys.argv[1]
    data = pathlib.Path(__file__).parent / "data" / "geometry"
    failures = 0
    checks = 0
    for page in sorted(data.glob("*.html")):
        expected = page.with_suffix(".expected").read_text()
        dumps = set()
        for budget in BUDGETS:
            checks += 1
            elements = run(tool, ["--elements", "--width", "240"] + budget + [str(page)])
            whole = run(tool, ["--width", "240"] + budget + [str(page)])
            dumps.add(whole.stdout)
            if elements.returncode or whole.returncode or elements.stdout != expected:
                failures += 1
                print(f"FAIL {page.name} {budget}: exit {elements.returncode}/{whole.returncode}\n"
                      f"{elements.stdout}{elements.stderr}")
        # The bytes fed to the frame's load a byte and seven bytes at a time give the same page.
        for chunk in CHUNKS:
            checks += 1
            pieces = run(tool, ["--width", "240", "--chunk", chunk, str(page)])
            dumps.add(pieces.stdout)
            elements = run(tool, ["--elements", "--width", "240", "--chunk", chunk, str(page)])
            if pieces.returncode or elements.stdout != expected:
                failures += 1
                print(f"FAIL {page.name} --chunk {chunk}: exit {pieces.returncode}\n{elements.stdout}")
        checks += 1
        if len(dumps) != 1:
            failures += 1
            print(f"FAIL {page.name}: the dump differs between budgets or chunk sizes")
    page = data / "floats.html"
    checks += 2
    piped = run(tool, ["--elements", "-"], page.read_text())
    if piped.stdout != page.with_suffix(".expected").read_text():
        failures += 1
        print(f"FAIL standard input:\n{piped.stdout}{piped.stderr}")
    if run(tool, ["--width", "0", str(page)]).returncode != 2:
        failures += 1
        print("FAIL: a width of 0 is not refused")
    page = data.parent / "remove" / "between.html"
    for budget in BUDGETS:
        checks += 1
        removed = run(tool, ["--remove", "div"] + budget + [str(page)])
        before, _, after = removed.stdout.partition("--\n")
        # Line containers with content (the page's last newline leaves an empty one at the end).
        lines_before = sum(1 for line in before.splitlines() if line.strip().startswith("lines")
                           and " 0 flags=" not in line)
        lines_after = sum(1 for line in after.splitlines() if line.strip().startswith("lines")
                          and " 0 flags=" not in line)
        if (removed.returncode or "#mid" not in before or "#mid" in after or lines_before != 3 or lines_after != 1
                or "#last fk=2 0 14 240 5" not in after):
            failures += 1
            print(f"FAIL --remove {budget}: exit {removed.returncode}\n{removed.stdout}{removed.stderr}")
    checks += 1
    if run(tool, ["--remove", "table", str(page)]).returncode != 2:
        failures += 1
        print("FAIL: removing an element the page does not have is not refused")
    page = data.parent / "frames" / "outer.html"
    for budget in BUDGETS:
        checks += 1
        framed = run(tool, ["--frames"] + budget + [str(page)])
        parts = framed.stdout.split("-- frame ")
        heads = [part.splitlines()[0] for part in parts[1:]]
        sized = parts[1:3] + parts[4:5] if len(parts) == 5 else ["", "", ""]
        if (framed.returncode or "#top" not in parts[0] or "#kid" in parts[0]
                or heads != ["#a inner.html 120x60", "#b inner.html 300x150", "#c missing.html unreadable",
                             "#d inner.html 120x32"]
                or "embedded-frame #a fk=37" not in parts[0] or "embedded-frame #d fk=37" not in parts[0]
                or "#kid fk=2 5 5 110 20" not in sized[0] or "#half fk=2 0 30 60 4" not in sized[0]
                or "#kid fk=2 5 5 290 20" not in sized[1] or "#half fk=2 0 30 150 4" not in sized[1]
                or "#kid fk=2 5 5 110 20" not in sized[2] or "#half fk=2 0 30 60 4" not in sized[2]):
            failures += 1
            print(f"FAIL --frames {budget}: exit {framed.returncode}\n{framed.stdout}{framed.stderr}")
    grids = [
        ("frameset.html", ["--width", "400", "--height", "300"],
         ["-- frameset 3x1 border 0", "frame #left a.html 0 0 100 300", "frame #mid b.html 100 0 100 300",
          "frame #right 200 0 200 300", "frame #extra outside the grid", "-- loads a.html b.html"]),
        ("frameset_borders.html", ["--width", "200", "--height", "100"],
         ["-- frameset 2x2 border 6", "frame #a a.html 0 0 97 38", "frame #b b.html 103 0 97 38",
          "frameset #inner 0 44 97 56", "frame frame[2] c.html 0 44 97 56", "-- loads a.html b.html c.html"]),
        # Two columns and one row: the third frame gets no frame and loads nothing.
        ("frameset_2x1.html", ["--width", "200", "--height", "100"],
         ["-- frameset 2x1 border 6", "frame #one a.html 0 0 97 100", "frame #two b.html 103 0 97 100",
          "frame #three outside the grid", "-- loads a.html b.html"]),
    ]
    for name, size, want in grids:
        checks += 1
        framed = run(tool, ["--frames"] + size + [str(data.parent / "frames" / name)])
        got = [line for line in framed.stdout.splitlines() if line.startswith(("-- frameset", "frame", "frameset", "-- loads"))]
        if framed.returncode or got != want:
            failures += 1
            print(f"FAIL --frames {name}: exit {framed.returncode}\n{framed.stdout}{framed.stderr}")
    print(f"{checks - failures} of {checks} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
