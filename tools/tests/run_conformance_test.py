#!/usr/bin/env python3
"""Runs the conformance runner over its fixture tree and checks what it reports.

    run_conformance_test.py JSRUN
"""
import os
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "run_conformance.py")
TREE = os.path.join(HERE, "conformance", "test")
LISTED = os.path.join(HERE, "conformance", "expected_failures.txt")

failures = []


def run(args):
    done = subprocess.run([sys.executable, RUNNER] + args, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout.splitlines()


def check(what, condition, lines):
    if not condition:
        failures.append(what + "\n    " + "\n    ".join(lines))


def main(jsrun):
    # The whole tree: every frontmatter case, two unexpected failures, one listed failure and one
    # listed file that passes.
    code, lines = run([TREE, "--jsrun", jsrun, "-j", "3", "--expected-failures", LISTED])
    check("the summary counts", lines[-1:] == ["7 passed, 2 failed, 5 skipped"], lines)
    check("exit status 1 on unexpected failures", code == 1, lines)
    fails = sorted(l.split(":")[0] for l in lines if l.startswith("FAIL "))
    check("the failing files", fails == ["FAIL fail/wrong-value.js", "FAIL negative/wrong-type.js"], lines)
    check("the listed failure reported apart",
          any(l.startswith("expected failure expected/quirk.js: a leading zero") for l in lines), lines)
    check("the listed file that passes", any("now passes" in l and "expected/fixed.js" in l for l in lines), lines)
    check("the failures come before the summary", lines and lines[0].startswith("FAIL "), lines)

    # A tree without unexpected failures exits 0.
    code, lines = run([os.path.join(TREE, "pass"), "--jsrun", jsrun])
    check("a passing tree", code == 0 and lines[-1:] == ["4 passed, 0 failed, 0 skipped"], lines)

    # A file that runs past the time limit fails.
    with tempfile.TemporaryDirectory() as scratch:
        slow = os.path.join(scratch, "slow-jsrun")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\nsleep 5\n")
        os.chmod(slow, stat.S_IRWXU)
        with open(os.path.join(scratch, "one.js"), "w") as f:
            f.write("/*---\ndescription: any\n---*/\n")
        code, lines = run([scratch, "--jsrun", slow, "--timeout", "0.3"])
        check("a timeout fails", code == 1 and lines[-1:] == ["0 passed, 1 failed, 0 skipped"] and
              any("timed out" in l for l in lines), lines)

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
