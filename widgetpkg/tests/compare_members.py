#!/usr/bin/env python3
"""Extracts every member of each archive with wgtinfo --member and compares the bytes with what
Python's zipfile reads. Usage: compare_members.py WGTINFO FOLDER ARCHIVE... ; exit 1 on any difference."""
import os
import subprocess
import sys
import zipfile


def main():
    tool, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = 0
    checked = 0
    for name in names:
        path = os.path.join(folder, name)
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                expected = z.read(info)
                got = subprocess.run([tool, "--member", info.filename, path], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                checked += 1
                if got.returncode != 0 or got.stdout != expected:
                    failures += 1
                    print(f"{name}: {info.filename}: exit {got.returncode} {got.stderr.decode().strip()}, "
                          f"{len(got.stdout)} bytes, expected {len(expected)}")
    print(f"{checked} members compared, {failures} differ")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
