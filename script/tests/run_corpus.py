#!/usr/bin/env python3
"""Runs the script corpus through jsrun and compares it with its expected output and with node.

    run_corpus.py JSRUN CORPUS_DIR [--update]

Every CORPUS_DIR/**/NAME.js runs through jsrun with slice budgets of 0, 1 and unlimited, and once
more unlimited with jsrun's --stress (every block moving and a collection at each allocation); each run's
standard output, its standard error lines (marked "[stderr]") and its exit status ("[exit N]") must
equal NAME.expected. Header lines "// jsrun: OPTIONS" add jsrun options; a header "// tz: ZONE..." runs
the file (under jsrun and node alike) once in each time zone named, the outputs following one another
after a line "[tz ZONE]" each. Then the file runs under
node with a print shim; its output must equal the expected output except for the lines that
node_quirks.txt lists (the engine's deliberate differences), unless a header line "// node: skip"
gives the reason node cannot be compared. --update rewrites the expected files from the unlimited run.
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SHIM = os.path.join(HERE, "corpus_node_shim.js")
RUNS = {"0": ["--slice", "0"], "1": ["--slice", "1"], "-1": ["--slice", "-1"],
        "-1 under stress": ["--slice", "-1", "--stress"]}


def header(path, key):
    values = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//"):
                break
            text = line[2:].strip()
            if text.startswith(key + ":"):
                values.append(text[len(key) + 1:].strip())
    return values


def outcome(command, zones=None):
    if zones:
        lines = []
        for zone in zones:
            lines.append("[tz %s]" % zone)
            lines += run_in_zone(command, zone)
        return lines
    return run_in_zone(command, None)


def run_in_zone(command, zone):
    env = dict(os.environ, TZ=zone) if zone else None
    done = subprocess.run(command, capture_output=True, timeout=600, env=env)
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    lines += ["[stderr] " + l for l in done.stderr.decode("utf-8", "replace").splitlines()]
    lines.append("[exit %d]" % done.returncode)
    return lines


def read_quirks(root):
    """{(file, engine line): (node line, reason)}"""
    quirks = {}
    path = os.path.join(root, "node_quirks.txt")
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            name, engine, node, reason = [part.strip() for part in line.split(" | ")]
            quirks[(name, engine)] = (node, reason)
    return quirks


def main(argv):
    jsrun, root = argv[0], os.path.abspath(argv[1])
    update = "--update" in argv[2:]
    if subprocess.run(["node", "--version"], capture_output=True).returncode != 0:
        print("node is missing: the corpus is compared with it")
        return 1
    quirks = read_quirks(root)
    used = set()
    failures = []
    files = sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names if n.endswith(".js"))
    for path in files:
        name = os.path.relpath(path, root)
        options = []
        for value in header(path, "jsrun"):
            options += shlex.split(value)
        zones = [z for value in header(path, "tz") for z in value.split()]
        expected_path = path[:-3] + ".expected"
        runs = {b: outcome([jsrun] + args + options + [path], zones) for b, args in RUNS.items()}
        if update:
            with open(expected_path, "w", encoding="utf-8") as f:
                f.write("\n".join(runs["-1"]) + "\n")
        with open(expected_path, encoding="utf-8") as f:
            expected = f.read().splitlines()
        for budget, lines in runs.items():
            if lines != expected:
                failures.append("%s with slice %s:\n  expected %s\n  got      %s" % (name, budget, expected, lines))
        if header(path, "node"):
            continue
        node = outcome(["node", SHIM, path], zones)
        if len(node) != len(expected):
            failures.append("%s under node: %d lines, expected %d:\n  %s" % (name, len(node), len(expected), node))
            continue
        for mine, theirs in zip(expected, node):
            if mine == theirs:
                continue
            listed = quirks.get((name, mine))
            if listed and listed[0] == theirs:
                used.add((name, mine))
                continue
            failures.append("%s under node: %r where the engine gives %r (not a listed quirk)" % (name, theirs, mine))
    for key in sorted(set(quirks) - used):
        failures.append("listed quirk no longer seen: %s | %s" % key)
    for f in failures:
        print("FAIL " + f)
    print("%d files, %d failures" % (len(files), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
