#!/usr/bin/env python3
"""Measures what array elements cost in memory on jsrun beside other engines.

    js_element_memory.py [--build-dir DIR] [--engines LIST] [--count N] [--bench-dir DIR]

Runs small programs that each keep N things alive (an array of N nulls, N ten-element array
literals, N one-property objects, an array of N numbers stored by index) and the splay benchmark
program with and without its ten-element payload arrays, each under /usr/bin/time -v. It prints,
per program and engine, the peak resident KB, jsrun's heap high-water KB, and the bytes per thing
over an empty program's (heap bytes for jsrun, resident bytes for the others). The indexed stores
also print how many milliseconds the stores took, at N, N/2 and N/4, so that a cost per element
that grows with the array's size shows. Uses the jsrun of a Release tree (default build/release,
not built here). Not run by the tests.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import js_engines

PROGRAMS = [
    ("nulls", "var k = []; for (var i = 0; i < N; i++) k.push(null);\nprint(k.length);\n"),
    ("ten-element arrays", "var k = []; for (var i = 0; i < N; i++) k.push([0,1,2,3,4,5,6,7,8,9]);\n"
                           "print(k.length);\n"),
    ("one-property objects", "var k = []; for (var i = 0; i < N; i++) k.push({a: i});\nprint(k.length);\n"),
]
STORES = "var a = []; var t = new Date();\nfor (var i = 0; i < N; i++) a[i] = i * 0.5;\nprint('stores', new Date() - t);\n"


def measure(engine, jsrun, path):
    """(peak resident KB, jsrun's heap KB or None, failure or "")"""
    command = [jsrun, "--loop-limit", str(js_engines.LOOP_LIMIT), "--heap-peak", path] if engine == "jsrun" else [engine, path]
    try:
        done = subprocess.run([js_engines.TIME, "-v"] + command, capture_output=True, timeout=js_engines.TIMEOUT[0])
    except subprocess.TimeoutExpired:
        return None, None, "timed out"
    err = done.stderr.decode("utf-8", "replace")
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    heap = re.search(r"heap high-water (\d+) KB", err)
    return (int(rss.group(1)) if rss else None, int(heap.group(1)) if heap else None,
            "" if done.returncode == 0 else "exit %d" % done.returncode)


def stores_ms(engine, jsrun, path):
    """The milliseconds the program prints after 'stores', or None."""
    command = ([jsrun, "--loop-limit", str(js_engines.LOOP_LIMIT), path] if engine == "jsrun" else [engine, path])
    try:
        done = subprocess.run(command, capture_output=True, timeout=js_engines.TIMEOUT[0])
    except subprocess.TimeoutExpired:
        return None
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("stores "):
            return int(line.split()[1])
    return None


def write(folder, name, text):
    path = os.path.join(folder, name.replace(" ", "_") + ".js")
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(js_engines.ROOT, "build", "release"))
    parser.add_argument("--engines", default="jsrun,duk,mujs")
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--bench-dir", default=js_engines.default_bench_dir())
    args = parser.parse_args(argv)
    jsrun = os.path.join(args.build_dir, "tools", "jsrun")
    engines = [e for e in args.engines.split(",") if e == "jsrun" or shutil.which(e)]
    n = args.count

    with tempfile.TemporaryDirectory() as folder:
        empty = write(folder, "empty", "print(1);\n")
        base = {e: measure(e, jsrun, empty) for e in engines}
        nulls = base
        print("N = %d; per engine: peak resident KB (/ jsrun's heap KB), bytes per thing: over an empty program for"
              " the nulls and the stored numbers, over the nulls for what the nulls' array holds instead" % n)
        cases = [(name, text.replace("N", str(n))) for name, text in PROGRAMS]
        cases.append(("stored numbers", STORES.replace("N", str(n))))
        for name, text in cases:
            path = write(folder, name, text)
            held = name in ("ten-element arrays", "one-property objects")
            cells = []
            for e in engines:
                rss, heap, reason = measure(e, jsrun, path)
                if reason or rss is None:
                    cells.append("%s FAIL" % e)
                    continue
                under = nulls[e] if held else base[e]
                if e == "jsrun" and heap is not None and under[1] is not None:
                    cells.append("%s %d/%d KB %.0f B" % (e, rss, heap, (heap - under[1]) * 1024.0 / n))
                else:
                    cells.append("%s %d KB %.0f B" % (e, rss, (rss - under[0]) * 1024.0 / n))
            if name == "nulls":
                nulls = {e: measure(e, jsrun, path) for e in engines}
            print("%-22s %s" % (name, "   ".join(cells)))

        print("ms of the indexed stores at N/4, N/2, N:")
        for e in engines:
            times = []
            for m in (n // 4, n // 2, n):
                times.append(stores_ms(e, jsrun, write(folder, "stores_%d" % m, STORES.replace("N", str(m)))))
            print("%-22s %s" % (e, "  ".join("-" if t is None else str(t) for t in times)))

        splay = os.path.join(args.bench_dir, "splay.js")
        if os.path.isfile(splay):
            with open(splay, encoding="utf-8") as f:
                program = f.read()
            without = program.replace("array  : [ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 ],", "array  : null,")
            parts = []
            for part in ("base.js", "run.js"):
                with open(os.path.join(args.bench_dir, part), encoding="utf-8") as f:
                    parts.append(f.read())
            print("splay (20 iterations), with and without its payload arrays:")
            for label, text in (("with arrays", program), ("without arrays", without)):
                path = write(folder, "splay " + label,
                             "var BENCH_ITERATIONS = 20;\n" + parts[0] + "\n" + text + "\n" + parts[1] + "\n")
                cells = []
                for e in engines:
                    rss, heap, reason = measure(e, jsrun, path)
                    cells.append("%s FAIL" % e if reason or rss is None else
                                 "%s %d KB%s" % (e, rss, "" if heap is None else " heap %d KB" % heap))
                print("%-22s %s" % (label, "   ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
