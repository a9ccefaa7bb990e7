#!/usr/bin/env python3
"""tools/linedump from the shell: greedy breaking against Python's textwrap, slices against one
pass, and a float that narrows the lines beside it."""
import random
import subprocess
import sys
import textwrap


def dump(tool, text, *args):
    run = subprocess.run([tool, *args, "-"], input=text, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"linedump {args} exit {run.returncode}: {run.stderr}")
    lines = []
    for row in run.stdout.splitlines():
        kind, rest = row.split(" ", 1)
        if kind == "line":
            lines.append({"box": [int(v) for v in rest.split()], "runs": []})
        else:
            x, w, run_text = rest.split(" ", 2) if rest.count(" ") >= 2 else (*rest.split(" "), "")
            lines[-1]["runs"].append((int(x), int(w), run_text))
    return lines


def words(lines):
    return ["".join(r[2] for r in line["runs"]).split() for line in lines]


def paragraph(rng):
    return " ".join("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 14)))
                    for _ in range(rng.randint(5, 60)))


def main():
    tool = sys.argv[1]
    rng = random.Random(60)
    failures = []
    for case in range(60):
        text = paragraph(rng)
        width = rng.randint(40, 400)
        expected = [line.split() for line in
                    textwrap.wrap(text, width // 8, break_long_words=False, break_on_hyphens=False)]
        got = words(dump(tool, text, "--width", str(width)))
        if got != expected:
            failures.append(f"width {width}: {text!r}\n  got {got}\n  expected {expected}")
        if case % 10 == 0:
            sliced = dump(tool, text, "--width", str(width), "--budget", "0")
            if sliced != dump(tool, text, "--width", str(width)):
                failures.append(f"budget 0 differs at width {width}: {text!r}")

    # A 80 x 40 float on the left: the two lines beside it start at 80 and hold 20 characters.
    lines = dump(tool, "<float left 80 40>" + " ".join(["abcd"] * 30), "--width", "240")
    beside = [line["box"] for line in lines if line["box"][1] < 40]
    below = [line["box"] for line in lines if line["box"][1] >= 40]
    if len(beside) != 2 or any(box[0] != 80 or box[2] > 160 for box in beside) or not below or below[0][0] != 0:
        failures.append(f"float: {lines}")

    # While loading, the open last line is not made yet; the lines before it are the same.
    text = " ".join(["word"] * 40)
    complete = dump(tool, text, "--width", "120")
    loading = dump(tool, text, "--width", "120", "--loading")
    if len(loading) >= len(complete) or loading != complete[:len(loading)]:
        failures.append(f"loading: {len(loading)} lines of {len(complete)}")

    bad = subprocess.run([tool, "--font", "serif", "-"], input="x", capture_output=True, text=True, timeout=30)
    if bad.returncode != 2:
        failures.append(f"unknown font exit {bad.returncode}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
