#!/usr/bin/python3
"""Chunked feeding gives the same tree as whole feeding.

Usage: html_chunk_compare.py HTML_DUMP GENERATED_BYTES DIR...

Every *.html file of the folders, and a generated document of GENERATED_BYTES bytes, is parsed by
html_dump whole with no step budget, then offered in pieces of 1 and 7 bytes and whole, each with
step budgets of 0, 1 and none on html_dump's clock (which moves one millisecond each time it is
read): the dump and the serialisation must be the same every time. The generated document ends in
text without a line end, which must be kept.

Exit status 0 when every run agrees.
"""

import os
import subprocess
import sys

PIECES = [None, 1, 7]
BUDGETS = [None, 0, 1]


def run(tool, source, piece, budget):
    command = [tool]
    if piece:
        command += ["--chunk", str(piece)]
    if budget is not None:
        command += ["--budget", str(budget)]
    command += source
    done = subprocess.run(command, capture_output=True, timeout=900)
    return done.returncode, done.stdout


def check(tool, source, label, failures):
    status, whole = run(tool, source, None, None)
    if status not in (0, 3):
        failures.append("%s: html_dump exited with %d" % (label, status))
        return whole
    for piece in PIECES:
        for budget in BUDGETS:
            if piece is None and budget is None:
                continue
            other_status, other = run(tool, source, piece, budget)
            if (other_status, other) != (status, whole):
                failures.append("%s: pieces of %s bytes, budget %s differ from the whole document" %
                                (label, piece or "all", budget))
    return whole


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, generated = argv[1], int(argv[2])
    failures, checked = [], 0
    for folder in argv[3:]:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith(".html"):
                check(tool, [os.path.join(folder, name)], name, failures)
                checked += 1
    dump = check(tool, ["--generate", str(generated)], "generated document", failures)
    if b'"The end of the generated text"' not in dump:
        failures.append("generated document: the text after the last tag is missing")
    for failure in failures:
        print(failure)
    print("%d documents and the generated one checked, %d differences" % (checked, len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
