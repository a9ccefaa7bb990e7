#!/usr/bin/env python3
"""Checks that every source of the project compiles under clang with the project's warnings.

Reads the compile commands of a clang build folder and runs each command whose object the build has
not produced (tests, tools, benchmarks and libraries no fuzz target needs) with -fsyntax-only, in
parallel, as many at once as the processors this process may run on. The sources that include
GoogleTest (most of them) read it from a header precompiled once per set of compile options, which
halves their time; a source that fails that way is checked again without it, so that only its own
faults are reported. Exit 1 when any file fails, listing the diagnostics.
Usage: tools/clang_check.py BUILD_DIR
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

GTEST_INCLUDE = re.compile(rb"^\s*#\s*include\s*<gtest/gtest\.h>", re.MULTILINE)
UNITY_MEMBER = re.compile(rb'^\s*#\s*include\s*"(/[^"]+\.(?:cpp|cc|cxx))"', re.MULTILINE)


def usable_processors():
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def includes_gtest(path):
    """Whether the source includes GoogleTest, itself or (a unity group's source) through the
    sources it includes."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        return False
    if GTEST_INCLUDE.search(text):
        return True
    for included in UNITY_MEMBER.findall(text):
        try:
            with open(included.decode(), "rb") as f:
                if GTEST_INCLUDE.search(f.read()):
                    return True
        except OSError:
            pass
    return False


def compile_args(entry):
    """The entry's command without its outputs, its dependency files and the compiler cache."""
    out = []
    skip = False
    for a in shlex.split(entry["command"]):
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD") or a == "ccache" or a.endswith("/ccache"):
            continue
        out.append(a)
    return out


def pch_key(args, source):
    """The options a precompiled header must share with a command: all but the input, -c and the
    macros that are the command's own (clang accepts a header built without them); GoogleTest's
    own macros are kept, as they shape the header."""
    return tuple(a for a in args if (not a.startswith("-D") or a.startswith("-DGTEST_")) and a != "-c"
                 and a != source and not os.path.basename(a) == os.path.basename(source))


def build_pch(key, folder):
    """Precompiles GoogleTest with the options of key; the header's path, or None when it fails."""
    header = os.path.join(folder, "gtest_check.h")
    if not os.path.exists(header):
        with open(header, "w") as f:
            f.write("#include <gtest/gtest.h>\n")
    pch = os.path.join(folder, "gtest_check_%d.pch" % (abs(hash(key)) % 10**9))
    r = subprocess.run(list(key) + ["-x", "c++-header", header, "-o", pch], capture_output=True, text=True)
    return pch if r.returncode == 0 else None


def syntax_only(entry, args, pch):
    # A source that fails over the precompiled header is checked again without it, so that a
    # fault of the header's use never hides behind or stands for one of the source's own.
    cmd = args + ["-fsyntax-only"]
    if pch is not None:
        r = subprocess.run(cmd + ["-include-pch", pch], cwd=entry["directory"], capture_output=True, text=True)
        if r.returncode == 0:
            return entry["file"], 0, "", False
    r = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], r.returncode, r.stderr, pch is not None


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

    jobs = usable_processors()
    work = []
    keys = {}
    for e in todo:
        args = compile_args(e)
        key = None
        if includes_gtest(os.path.join(e["directory"], e["file"])) and args[0].endswith("clang++"):
            key = pch_key(args, e["file"])
        if key is not None:
            keys.setdefault(key, None)
        work.append((e, args, key))
    failures = 0
    again = 0
    with tempfile.TemporaryDirectory(prefix="clang_check") as folder, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for key, pch in zip(list(keys), pool.map(lambda k: build_pch(k, folder), list(keys))):
            keys[key] = pch
        results = pool.map(lambda w: syntax_only(w[0], w[1], keys.get(w[2]) if w[2] is not None else None), work)
        for name, code, err, retried in results:
            again += retried
            if code != 0:
                failures += 1
                sys.stderr.write(f"clang: {name}\n{err}\n")
    print(f"clang check: {len(todo)} files checked, {len(entries) - len(todo)} compiled by the fuzz build, "
          f"{failures} failed ({jobs} at a time, {sum(1 for p in keys.values() if p)} precompiled GoogleTest headers, "
          f"{again} checked again without one)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
