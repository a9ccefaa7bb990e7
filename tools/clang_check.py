#!/usr/bin/env python3
"""Checks that every source of the project compiles under clang with the project's warnings.

Reads the compile commands of a clang build folder and runs each command whose object the build has
not produced (tests, tools, benchmarks and libraries no fuzz target needs) with -fsyntax-only, in
parallel. Exit 1 when any file fails, listing the diagnostics.
Usage: tools/clang_check.py BUILD_DIR
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(entry):
    args = shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if a in ("-MD", "-MMD") or a == "ccache" or a.endswith("/ccache"):
            continue
        out.append(a)
    out.append("-fsyntax-only")
    r = subprocess.run(out, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], r.returncode, r.stderr


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/fuzz"
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    todo = []
    for e in entries:
        obj = e.get("output")
        if obj is None:
            a = shlex.split(e["command"])
            obj = a[a.index("-o") + 1] if "-o" in a else None
        if obj is not None and os.path.exists(os.path.join(e["directory"], obj)):
            continue  # already compiled by clang with the same flags
        todo.append(e)
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for name, code, err in pool.map(syntax_only, todo):
            if code != 0:
                failures += 1
                sys.stderr.write(f"clang: {name}\n{err}\n")
    print(f"clang check: {len(todo)} files checked, {len(entries) - len(todo)} compiled by the fuzz build, "
          f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
