#!/usr/bin/env python3
"""tools/tabledump from the shell: table descriptions on standard input and the lines expected in
its output. The fixed layout case is CSS 2.1's fixed table layout (section 17.5.2.1) written out by
hand; the automatic and narrow-screen cases are the engine's own algorithm, which differs from
CSS by design."""
import subprocess
import sys

CASES = [
    # CSS 2.1 fixed layout: 300 wide, spacing 2: (300 - 4 x 2 - 50) / 2 = 121 for the free columns;
    # the later row's wide cell is ignored.
    ([], """table width=300 fixed hspacing=2 vspacing=2
row
cell width=50 height=10
cell height=12
cell
row
cell width=500 max=500
cell colspan=2
""", ["grid 2 3 captions 0", "span 1 1 1 2", "columns 50 121 121", "cell 0 0 2 2 50 12 edges 0 0 0 0",
      "cell 0 1 54 2 121 12 edges 0 0 0 0", "cell 0 2 177 2 121 12 edges 0 0 0 0", "table 300 18 flags"]),
    # 30 extra pixels over maxima 100, 100, 101: 9, 9 and the rest, 12.
    ([], """table width=331
row
cell min=5 max=100
cell min=5 max=100
cell min=5 max=101
""", ["level maximum", "columns 109 109 113"]),
    # Four columns of 100 in 220 on a narrow screen: two bands, each centred.
    (["--width", "220", "--narrow"], """table
row
cell min=10 max=100 height=20
cell min=10 max=100 height=20
cell min=10 max=100 height=20
cell min=10 max=100 height=20
""", ["bands 2", "cell 0 0 10 0 100 20 edges 0 0 0 0", "cell 0 2 10 20 100 20 edges 0 0 0 0",
      "table 220 40 flags banded"]),
    # A collapsed 4 px table border that every cell loses: offsets of -2 all round, and the cell
    # starts where the whole border ends.
    ([], """table width=100 collapse border=4
row
cell min=10 max=10 height=10
""", ["columns 96", "cell 0 0 4 4 92 10 edges -2 -2 -2 -2", "table 100 18 flags"]),
    # Captions above and below.
    ([], """table
caption min=40 height=5 bottom
caption min=20 height=7
row
cell min=30 max=30 height=10
""", ["caption 0 17 40 5", "caption 0 0 40 7", "cell 0 0 0 7 40 10 edges 0 0 0 0", "table 40 22 flags"]),
]

BAD = ["cell\n", "table\nrow\ncell min=x\n", "table\nwhat\n"]


def main():
    tool = sys.argv[1]
    failures = 0
    for args, text, expected in CASES:
        run = subprocess.run([tool] + args + ["-"], input=text, capture_output=True, text=True, timeout=30)
        lines = run.stdout.splitlines()
        missing = [line for line in expected if line not in lines]
        if run.returncode != 0 or missing:
            failures += 1
            print("FAIL", args, text.splitlines()[0], "rc", run.returncode, "missing", missing)
            print(run.stdout, run.stderr)
    for text in BAD:
        run = subprocess.run([tool, "-"], input=text, capture_output=True, text=True, timeout=30)
        if run.returncode != 2:
            failures += 1
            print("FAIL bad description", repr(text), "rc", run.returncode)
    print(f"{len(CASES) + len(BAD) - failures} of {len(CASES) + len(BAD)} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
