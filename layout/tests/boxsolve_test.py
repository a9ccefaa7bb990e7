#!/usr/bin/env python3
"""tools/boxsolve from the shell: a table of arguments and the lines expected in its output."""
import subprocess
import sys

CASES = [
    (["--replaced", "400x300", "--ratio", "max-width: 200px"], ["used 200 150"]),
    (["--replaced", "400x300", "max-width: 200px"], ["used 200 300"]),
    (["--replaced", "100x50", "--ratio", "--container", "300", "width: 50%"], ["used 150 75"]),
    (["--replaced", "0x0", "--ratio", "min-width: 20px; max-height: 10px"], ["used 20 0"]),
    (["--block", "320", "margin-left: 10px; margin-right: 20px"], ["margin-left 10", "margin-right 20", "width 290"]),
    (["--block", "320", "width: 200px; margin-right: auto; margin-left: 10px"], ["margin-right 110"]),
    (["--block", "300", "margin-top: 10%; border-top-style: hidden; border-top-width: 5px"],
     ["margin-top 30", "border-top-width 0"]),
    (["--positioned", "200", "100", "--max", "500", "left: 10px; right: 10px"],
     ["horizontal left 10 margin-left 0 width 180 margin-right 0 right 10"]),
    (["--positioned", "300", "100", "width: 100px"],
     ["horizontal left 100 margin-left 0 width 100 margin-right 0 right 100"]),
]


def main():
    tool = sys.argv[1]
    failures = 0
    for args, expected in CASES:
        run = subprocess.run([tool] + args, capture_output=True, text=True, timeout=30)
        lines = run.stdout.splitlines()
        missing = [line for line in expected if line not in lines]
        if run.returncode != 0 or missing:
            failures += 1
            print(f"FAIL {args}: exit {run.returncode}, missing {missing}\n{run.stdout}{run.stderr}")
    bad = subprocess.run([tool, "--block", "300", "width 10px"], capture_output=True, text=True, timeout=30)
    if bad.returncode != 2:
        failures += 1
        print(f"FAIL: unreadable declarations exit {bad.returncode}, not 2")
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
