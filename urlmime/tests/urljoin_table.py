#!/usr/bin/env python3
"""Reads "base<TAB>reference" lines on stdin and prints urllib.parse.urljoin of each, one a line."""
import sys
from urllib.parse import urljoin

for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    if not line:
        continue
    base, ref = line.split("\t", 1)
    sys.stdout.write(urljoin(base, ref) + "\n")
