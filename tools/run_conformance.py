#!/usr/bin/env python3
"""Runs a tree of conformance test files through jsrun.

    run_conformance.py DIR [--jsrun PATH] [-j N] [--timeout SECONDS] [--expected-failures FILE]

Each *.js file under DIR (files whose name holds "_FIXTURE" are helpers, not tests) starts with a
frontmatter comment /*--- ... ---*/ in YAML form. Read from it: "negative:" (phase and type),
"flags:", "includes:" and "features:". A file is skipped when it needs a later language edition: any
"features:" entry, the flags onlyStrict, module or async, or an include other than assert.js and
sta.js. The rest run through jsrun after a prelude that defines the harness (Test262Error, $ERROR,
$DONOTEVALUATE, assert, assert.sameValue, assert.notSameValue, assert.throws) in the language the
engine speaks; files with the raw flag run bare. A test passes when jsrun exits 0, a negative test
when jsrun exits 1 and the uncaught error's name is the expected type. Each file runs under a time
limit; a timeout fails.

The failures are printed, then "N passed, N failed, N skipped". An expected-failures file lists
paths (relative to DIR) each followed by its reason; those are reported apart and not counted, and
one that now passes is reported so that the list can shrink. The exit status is 1 when a test failed
that is not listed, else 0.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

PRELUDE = r"""
function Test262Error(message) {
  this.message = message === undefined ? "" : String(message);
}
Test262Error.prototype.name = "Test262Error";
Test262Error.prototype.toString = function () {
  return "Test262Error: " + this.message;
};
function $ERROR(message) {
  throw new Test262Error(message);
}
function $DONOTEVALUATE() {
  throw "Test262: This statement should not be evaluated.";
}
var assert = function (mustBeTrue, message) {
  if (mustBeTrue === true) return;
  if (message === undefined) message = "Expected true but got " + String(mustBeTrue);
  $ERROR(message);
};
assert._isSameValue = function (a, b) {
  if (a === b) return a !== 0 || 1 / a === 1 / b;
  return a !== a && b !== b;
};
assert._text = function (value) {
  if (value === 0 && 1 / value < 0) return "-0";
  if (typeof value === "string") return '"' + value + '"';
  try {
    return String(value);
  } catch (e) {
    return "(a value that cannot be shown)";
  }
};
assert.sameValue = function (actual, expected, message) {
  if (assert._isSameValue(actual, expected)) return;
  $ERROR((message === undefined ? "" : message + " ") + "Expected SameValue(" + assert._text(actual) + ", " +
         assert._text(expected) + ") to be true");
};
assert.notSameValue = function (actual, unexpected, message) {
  if (!assert._isSameValue(actual, unexpected)) return;
  $ERROR((message === undefined ? "" : message + " ") + "Expected SameValue(" + assert._text(actual) + ", " +
         assert._text(unexpected) + ") to be false");
};
assert.throws = function (expectedErrorConstructor, func, message) {
  var prefix = message === undefined ? "" : message + " ";
  if (typeof func !== "function") {
    $ERROR(prefix + "assert.throws requires two arguments: the error constructor and a function to run");
    return;
  }
  try {
    func();
  } catch (thrown) {
    if (typeof thrown !== "object" || thrown === null) {
      $ERROR(prefix + "Thrown value was not an object!");
    } else if (thrown.constructor !== expectedErrorConstructor) {
      $ERROR(prefix + "Expected an error of another constructor");
    }
    return;
  }
  $ERROR(prefix + "Expected an exception to be thrown");
};
"""

ALLOWED_INCLUDES = {"assert.js", "sta.js"}
SKIPPED_FLAGS = {"onlyStrict", "module", "async"}


def parse_frontmatter(text):
    """The frontmatter's keys: negative (dict), flags, includes, features (lists); None without one."""
    match = re.search(r"/\*---(.*?)---\*/", text, re.S)
    if not match:
        return None
    meta = {"negative": None, "flags": [], "includes": [], "features": []}
    current = None
    for raw in match.group(1).splitlines():
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        indent = len(line) - len(line.lstrip())
        stripped = line.strip()
        if indent == 0:
            key, _, value = stripped.partition(":")
            current = key.strip()
            value = value.strip()
            if current == "negative":
                meta["negative"] = {}
            elif current in ("flags", "includes", "features"):
                meta[current] = parse_list(value)
            continue
        if current == "negative" and ":" in stripped:
            key, _, value = stripped.partition(":")
            meta["negative"][key.strip()] = value.strip()
        elif current in ("flags", "includes", "features") and stripped.startswith("-"):
            meta[current].append(stripped[1:].strip())
    return meta


def parse_list(value):
    if value.startswith("[") and value.endswith("]"):
        return [item.strip() for item in value[1:-1].split(",") if item.strip()]
    return [value] if value else []


def skip_reason(meta):
    if meta["features"]:
        return "features: " + ", ".join(meta["features"])
    flags = SKIPPED_FLAGS.intersection(meta["flags"])
    if flags:
        return "flags: " + ", ".join(sorted(flags))
    others = [name for name in meta["includes"] if name not in ALLOWED_INCLUDES]
    if others:
        return "includes: " + ", ".join(others)
    return None


def run_one(jsrun, prelude_path, path, meta, timeout):
    """(passed, detail) for one test file."""
    command = [jsrun]
    if "raw" not in meta["flags"]:
        command.append(prelude_path)
    command.append(path)
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return False, "timed out after %g s" % timeout
    stderr = done.stderr.decode("utf-8", "replace").strip()
    negative = meta["negative"]
    if negative is not None:
        expected = negative.get("type", "")
        name = stderr.split(":", 1)[0].strip() if stderr else ""
        if done.returncode == 1 and name == expected:
            return True, ""
        return False, "expected %s (%s phase), got exit %d: %s" % (
            expected, negative.get("phase", "?"), done.returncode, stderr or "(no error)")
    if done.returncode == 0:
        return True, ""
    return False, "exit %d: %s" % (done.returncode, stderr or "(no output)")


def read_expected_failures(path):
    listed = {}
    if not path:
        return listed
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" ")
            listed[name] = reason.strip()
    return listed


def collect(root):
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(".js") and "_FIXTURE" not in name:
                files.append(os.path.join(folder, name))
    return sorted(files)


def main(argv):
    parser = argparse.ArgumentParser(description="Runs conformance test files through jsrun.")
    parser.add_argument("dir")
    parser.add_argument("--jsrun", default=os.environ.get("JSRUN", "jsrun"))
    # As many at once as the processors this process may run on (not all the machine's).
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)) or 1)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--expected-failures")
    args = parser.parse_args(argv)

    listed = read_expected_failures(args.expected_failures)
    root = os.path.abspath(args.dir)
    tests, skipped = [], 0
    for path in collect(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            meta = parse_frontmatter(f.read())
        if meta is None:
            meta = {"negative": None, "flags": [], "includes": [], "features": []}
        if skip_reason(meta):
            skipped += 1
            continue
        tests.append((path, meta))

    with tempfile.TemporaryDirectory() as scratch:
        prelude_path = os.path.join(scratch, "prelude.js")
        with open(prelude_path, "w", encoding="utf-8") as f:
            f.write(PRELUDE)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            outcomes = list(pool.map(lambda t: run_one(args.jsrun, prelude_path, t[0], t[1], args.timeout), tests))

    passed = failed = 0
    unexpected, known, fixed = [], [], []
    for (path, _), (ok, detail) in zip(tests, outcomes):
        relative = os.path.relpath(path, root)
        if relative in listed:
            (fixed if ok else known).append((relative, detail if not ok else listed[relative]))
            continue
        if ok:
            passed += 1
        else:
            failed += 1
            unexpected.append((relative, detail))
    for relative, detail in unexpected:
        print("FAIL %s: %s" % (relative, detail))
    for relative, _ in known:
        print("expected failure %s: %s" % (relative, listed[relative]))
    for relative, reason in fixed:
        print("now passes, remove from the expected failures: %s (%s)" % (relative, reason))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
