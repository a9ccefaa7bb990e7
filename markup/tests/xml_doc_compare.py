#!/usr/bin/env python3
"""Checks the XML document driver against xmllint over the XML corpus.

For every file of the folder and for the body given whole, in 1-byte and in 7-byte pieces, the
driver's XML output must be well-formed (xmllint --noout) and its canonical form (xmllint --c14n)
must equal that of the input; the tree dumps of all three must be the same.

Usage: xml_doc_compare.py XML_DOC FOLDER
"""
import os
import subprocess
import sys


def run(args, data=None):
    return subprocess.run(args, input=data, capture_output=True, timeout=120)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    tool, folder = argv[1], argv[2]
    failures = 0
    names = sorted(n for n in os.listdir(folder) if n.endswith(".xml"))
    if not names:
        print("no XML files in", folder)
        return 1
    for name in names:
        path = os.path.join(folder, name)
        expected = run(["xmllint", "--nonet", "--c14n", path])
        if expected.returncode != 0:
            print(f"{name}: xmllint cannot read the input: {expected.stderr.decode(errors='replace')}")
            failures += 1
            continue
        dumps = {}
        for chunk in (None, 1, 7):
            args = [tool] + (["--chunk", str(chunk)] if chunk else [])
            dumped = run(args + [path])
            dumps[chunk] = dumped.stdout
            produced = run(args + ["--xml-only", path])
            label = f"{name} (chunk {chunk or 'whole'})"
            if produced.returncode != 0:
                print(f"{label}: driver status {produced.returncode}: {produced.stderr.decode(errors='replace')}")
                failures += 1
                continue
            wellformed = run(["xmllint", "--nonet", "--noout", "-"], produced.stdout)
            if wellformed.returncode != 0:
                print(f"{label}: output not well-formed:\n{wellformed.stderr.decode(errors='replace')}")
                failures += 1
                continue
            canonical = run(["xmllint", "--nonet", "--c14n", "-"], produced.stdout)
            if canonical.stdout != expected.stdout:
                print(f"{label}: canonical forms differ\n--- input\n{expected.stdout.decode(errors='replace')}"
                      f"\n--- output\n{canonical.stdout.decode(errors='replace')}")
                failures += 1
        if not (dumps[None] == dumps[1] == dumps[7]):
            print(f"{name}: the tree differs between whole and chunked bodies")
            failures += 1
    print(f"{len(names)} files, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
