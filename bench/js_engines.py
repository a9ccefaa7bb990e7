#!/usr/bin/env python3
"""Runs the script benchmark programs on jsrun and on other engines and compares the times.

    js_engines.py [--iterations N] [--repeats R] [--bench-dir DIR] [--build-dir DIR] [--engines LIST]
                  [--no-build]

Builds tools/jsrun in a Release tree (default build/release), then runs every program of the
benchmark folder (default ../shared/bench/js from the repository) joined as its README says
(base.js, the program, run.js) after "var BENCH_ITERATIONS = N;", so that every engine does the same
work. Engines: jsrun (loop limit raised, default heap, which grows on demand; heap high-water mark
reported), duk (Debian duktape), mujs (Debian mujs) and node, each run under /usr/bin/time -v for
its peak resident memory. It prints each engine's milliseconds and peak resident megabytes per
program, jsrun's heap high-water mark, the ratios jsrun/duk and jsrun/mujs of time and of peak
resident memory with the time ratios' geometric means, and marks a program that fails on an engine.
Each program runs R times on every engine (default 3), the engines taking turns, so that a swing of
the machine's speed falls on all of them; the table gives each engine's median time and median peak,
and the spread of its times. A program fails on an engine when any of its runs fails. Not run by the
tests.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAMS = ["richards", "deltablue", "crypto", "raytrace", "earley-boyer", "regexp", "navier-stokes", "splay"]
LOOP_LIMIT = 2000000000
TIMEOUT = [900]  # seconds per run; --timeout sets it


def default_bench_dir():
    for candidate in (os.path.join(ROOT, "..", "shared", "bench", "js"),
                      os.path.join(ROOT, "..", "..", "shared", "bench", "js")):
        if os.path.isfile(os.path.join(candidate, "base.js")):
            return os.path.abspath(candidate)
    return os.path.abspath(os.path.join(ROOT, "..", "shared", "bench", "js"))


def build_jsrun(build_dir):
    env = dict(os.environ)
    launcher = []
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"] + launcher,
                   check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "3", "--target", "jsrun"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "tools", "jsrun")


def joined_program(bench_dir, name, iterations, folder):
    path = os.path.join(folder, name + ".js")
    with open(path, "w", encoding="utf-8") as out:
        out.write("var BENCH_ITERATIONS = %d;\n" % iterations)
        for part in ("base.js", name + ".js", "run.js"):
            with open(os.path.join(bench_dir, part), encoding="utf-8") as f:
                out.write(f.read())
                out.write("\n")
    return path


def milliseconds(stdout):
    """The sum of the MILLISECONDS column of the NAME ITERATIONS MILLISECONDS lines, or None."""
    total, found = 0, False
    for line in stdout.splitlines():
        m = re.match(r"^\S+ (\d+) (\d+)$", line.strip())
        if m:
            total += int(m.group(2))
            found = True
    return total if found else None


TIME = "/usr/bin/time"
TIME_LINE = re.compile(r"^\s*(Command being timed|User time|System time|Percent of CPU|Elapsed|Average|Maximum resident|"
                       r"Major|Minor|Voluntary|Involuntary|Swaps|File system|Socket|Signals|Page size|Exit status|"
                       r"Command exited)")


def run(command):
    """(ms, failure reason, stderr without the time report, peak resident KB)"""
    try:
        done = subprocess.run([TIME, "-v"] + command, capture_output=True, timeout=TIMEOUT[0])
    except subprocess.TimeoutExpired:
        return None, "timed out", "", None
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    rss = int(m.group(1)) if m else None
    err = "\n".join(l for l in err.splitlines() if not TIME_LINE.match(l))
    ms = milliseconds(out) if done.returncode == 0 else None
    lines = [l for l in err.strip().splitlines() if "heap high-water" not in l]
    reason = "" if ms is not None else (lines or ["exit %d" % done.returncode])[-1][:70]
    return ms, reason, err, rss


def run_jsrun(jsrun, path):
    """(ms, failure reason, heap KB, peak resident KB)"""
    ms, reason, err, rss = run([jsrun, "--loop-limit", str(LOOP_LIMIT), "--heap-peak", path])
    m = re.search(r"heap high-water (\d+) KB", err)
    return ms, reason, int(m.group(1)) if m else None, rss


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def geometric_mean(values):
    values = [v for v in values if v is not None and v > 0]
    if not values:
        return None
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--iterations", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3, help="runs of each program on each engine")
    parser.add_argument("--bench-dir", default=default_bench_dir())
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--engines", default="jsrun,duk,mujs,node")
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--no-build", action="store_true", help="use the jsrun already in the build tree")
    parser.add_argument("--timeout", type=int, default=TIMEOUT[0], help="seconds a run may take")
    args = parser.parse_args(argv)
    TIMEOUT[0] = args.timeout

    engines = args.engines.split(",")
    jsrun = os.path.join(args.build_dir, "tools", "jsrun") if args.no_build else build_jsrun(args.build_dir)
    if not os.access(TIME, os.X_OK):
        print("%s is not installed (Debian package time): peak resident memory cannot be measured" % TIME)
        return 1
    others = {"duk": ["duk"], "mujs": ["mujs"], "node": ["node"]}
    for name in list(engines):
        if name != "jsrun" and not shutil.which(others[name][0]):
            print("%s is not installed: left out" % name)
            engines.remove(name)

    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for program in args.programs.split(","):
            path = joined_program(args.bench_dir, program, args.iterations, folder)
            row = {"program": program, "ms": {}, "rss": {}, "fail": {}, "heap": None, "spread": {}}
            times = {engine: [] for engine in engines}
            peaks = {engine: [] for engine in engines}
            heaps = []
            for _ in range(max(1, args.repeats)):
                for engine in engines:
                    if engine in row["fail"]:
                        continue
                    if engine == "jsrun":
                        ms, reason, heap, rss = run_jsrun(jsrun, path)
                        if heap is not None:
                            heaps.append(heap)
                    else:
                        ms, reason, _, rss = run(others[engine] + [path])
                    if ms is None:
                        row["fail"][engine] = reason
                        continue
                    times[engine].append(ms)
                    if rss is not None:
                        peaks[engine].append(rss)
            for engine in engines:
                done = engine not in row["fail"] and times[engine]
                row["ms"][engine] = median(times[engine]) if done else None
                row["rss"][engine] = median(peaks[engine]) if peaks[engine] else None
                if done:
                    row["spread"][engine] = (min(times[engine]), max(times[engine]))
            row["heap"] = max(heaps) if heaps else None
            rows.append(row)
            sys.stdout.write(".")
            sys.stdout.flush()
    print()

    print("BENCH_ITERATIONS = %d; medians of %d runs: milliseconds per program (FAIL: the engine did not "
          "finish it), peak resident MB" % (args.iterations, max(1, args.repeats)))
    header = (["program"] + engines + [e + " MB" for e in engines] +
              ["jsrun heap KB", "jsrun/duk", "jsrun/mujs", "MB jsrun/duk", "MB jsrun/mujs"])
    table = [header]
    ratios = {"duk": [], "mujs": []}
    for row in rows:
        cells = [row["program"]]
        for engine in engines:
            ms = row["ms"].get(engine)
            cells.append("FAIL" if ms is None else "%.0f" % ms)
        for engine in engines:
            rss = row["rss"].get(engine)
            cells.append("-" if rss is None else "%.0f" % (rss / 1024.0))
        cells.append("-" if row["heap"] is None else str(row["heap"]))
        for other in ("duk", "mujs"):
            mine, theirs = row["ms"].get("jsrun"), row["ms"].get(other)
            if mine is None or not theirs:
                cells.append("-")
                continue
            ratio = mine / theirs
            ratios[other].append(ratio)
            cells.append("%.2f" % ratio)
        for other in ("duk", "mujs"):
            mine, theirs = row["rss"].get("jsrun"), row["rss"].get(other)
            cells.append("-" if mine is None or not theirs else "%.2f" % (mine / theirs))
        table.append(cells)
    widths = [max(len(r[i]) for r in table) for i in range(len(header))]
    for r in table:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    for other in ("duk", "mujs"):
        mean = geometric_mean(ratios[other])
        print("geometric mean jsrun/%s: %s (over %d programs)" %
              (other, "-" if mean is None else "%.2f" % mean, len(ratios[other])))
    if max(1, args.repeats) > 1:
        print("spread of the times (fastest-slowest ms):")
        for row in rows:
            print("  %s: %s" % (row["program"], ", ".join(
                "%s %.0f-%.0f" % ((engine,) + row["spread"][engine]) for engine in engines if engine in row["spread"])))
    for row in rows:
        for engine, reason in row["fail"].items():
            print("FAIL %s on %s: %s" % (row["program"], engine, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
