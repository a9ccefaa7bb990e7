#!/usr/bin/env python3
"""The sample widgets through wgtinstall into a fresh store: every good sample installs once and a
second install of the same version is refused; each broken sample is refused with its own message
and leaves every file of the store as it was.

Usage: samples_install_test.py WGTINSTALL SAMPLES_DIR
"""
import os
import subprocess
import sys
import tempfile

GOOD = ["hello", "clock", "feed", "prefs", "table"]
BROKEN = {"no_config": "Not config.xml in Package", "no_start": "Not index.html in Package"}


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    wgtinstall, samples = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as store:
        prefix = store + "/"

        def install(name):
            return subprocess.run([wgtinstall, "--store", prefix, os.path.join(samples, name + ".wgt")],
                                  capture_output=True, text=True, timeout=120)

        for name in GOOD:
            run = install(name)
            if run.returncode != 0 or "installed " not in run.stdout:
                failures.append(f"{name}: not installed: {run.stdout}{run.stderr}")
        listing = subprocess.run([wgtinstall, "--store", prefix, "--list"], capture_output=True, text=True,
                                 timeout=120).stdout
        for name in GOOD:
            if f"http://tobrel.example/samples/{name} " not in listing:
                failures.append(f"{name}: missing from the list:\n{listing}")
        again = install("hello")
        if again.returncode == 0:
            failures.append("hello: installed twice")
        before = snapshot(store)
        for name, message in BROKEN.items():
            run = install(name)
            if run.returncode != 1 or message not in run.stdout:
                failures.append(f"{name}: expected refusal with '{message}': {run.stdout}{run.stderr}")
            if snapshot(store) != before:
                failures.append(f"{name}: the store changed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
