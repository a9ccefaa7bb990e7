#!/usr/bin/env python3
"""jsrun's reading of script files: files of a size it learns up front, a pipe whose text outgrows
the first read block several times, an empty file, files run in order, and a file it cannot read.

    jsrun_files_test.py JSRUN
"""
import os
import subprocess
import sys
import tempfile


def main(jsrun):
    failures = []

    def run(args, stdin=None):
        done = subprocess.run([jsrun] + args, input=stdin, capture_output=True, text=True, timeout=300)
        return done.returncode, done.stdout, done.stderr

    with tempfile.TemporaryDirectory() as folder:
        def write(name, text):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            return path

        # 300 KB of statements: a file read in one block, and the same text through a pipe, which
        # starts at 64 KB and grows.
        lines = ["var s = 0;"] + ["s = (s * 7 + %d) %% 1000003;" % i for i in range(12000)] + ["print(s);"]
        big = "\n".join(lines) + "\n"
        s = 0
        for i in range(12000):
            s = (s * 7 + i) % 1000003
        wanted = "%d\n" % s
        for what, args, stdin in (("file", [write("big.js", big)], None), ("pipe", ["/dev/stdin"], big)):
            code, out, err = run(args, stdin)
            if (code, out) != (0, wanted):
                failures.append("%s: %r %r %r" % (what, code, out, err[-300:]))

        # An empty file runs; files run in order in one environment.
        code, out, err = run([write("empty.js", ""), write("a.js", "var a = 'x';"), write("b.js", "print(a + 'y');")])
        if (code, out) != (0, "xy\n"):
            failures.append("in order: %r %r %r" % (code, out, err))

        # A file that cannot be read stops jsrun before anything runs.
        code, out, err = run([write("c.js", "print('ran');"), os.path.join(folder, "missing.js")])
        if code != 2 or out != "" or "cannot read" not in err:
            failures.append("missing file: %r %r %r" % (code, out, err))

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
