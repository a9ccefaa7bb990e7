#!/usr/bin/env python3
"""The package tools on awkward input: wgtinstall given a store folder without its closing '/'
writes inside that folder (never beside it), and wgtinfo reads an empty file as a package that
cannot be opened; a refusal is printed with its text (a second install of the same version, with the
player's "already installed" message, never "Success"). Run on the sanitizer build, any fault a sanitizer finds fails the run.

Usage: wgt_tools_test.py WGTINSTALL WGTINFO
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLOCK = os.path.join(ROOT, "widgetpkg", "tests", "data", "clock.wgt")


def run(args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def main():
    wgtinstall, wgtinfo = sys.argv[1], sys.argv[2]
    failures = []

    def check(what, condition):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as scratch:
        store = os.path.join(scratch, "store")
        os.makedirs(store)
        code, out, err = run([wgtinstall, "--store", store, CLOCK])
        check("installed: " + out + err, code == 0 and "installed 1 unsigned" in out)
        check("nothing beside the store: %s" % sorted(os.listdir(scratch)), os.listdir(scratch) == ["store"])
        check("the package in the store: %s" % sorted(os.listdir(store)),
              any(name.endswith(".wgt") for name in os.listdir(store)))
        code, out, err = run([wgtinstall, "--store", store, "--list"])
        check("listed: " + out + err, code == 0 and "Clock" in out)
        code, out, err = run([wgtinstall, "--store", store, CLOCK])
        check("refused with its text: " + out + err,
              code == 1 and "result -31 Latest version is already installed. No update needed." in out.splitlines())

        empty = os.path.join(scratch, "empty.wgt")
        open(empty, "wb").close()
        code, out, err = run([wgtinfo, empty])
        check("empty file: %d %s %s" % (code, out, err), code == 0 and "open: -47" in out.splitlines()
              and "runtime error" not in err and "AddressSanitizer" not in err)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
