#!/usr/bin/env python3
"""Start-up of each sample widget in the player beside chromium-headless-shell, in one run.

For the player: the time from starting `tobrel --headless --screenshot SHOT --exit-after-shot PACKAGE`
to its line saying a widget window painted, which it says once the widget's start page has loaded,
been laid out and been painted whole on the screen (the widget installed in a fresh data folder by an
earlier run, so the figure is opening an installed widget; the first run's, with the install, is
given too), the process's peak resident memory at that moment (VmHWM), and the time to its exit
after writing the screenshot of that page (the exit saves the settings and the store). For chromium-headless-shell: the time from its start to its exit after
writing a screenshot of the widget's start page at the widget's size (240 x 320), and the peak of
the summed resident memory of its processes, sampled every few milliseconds while it runs.

The programs take turns run by run (ours, chromium, ours, ...), so that a change of the machine's
load during the run falls on both sides alike; with --against OTHER, another build of the player
(an older commit's, say) takes its turn too, opening the same installed widget from its own data
folder, and its figures are printed beside ours.

Usage: widget_start.py TOBREL SAMPLES_DIR [RUNS] [--against OTHER_TOBREL]
  (Release builds' programs and samples)"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

SAMPLES_IN_ORDER = ("hello", "clock", "prefs", "table", "feed")


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_rss_kb(root):
    """The summed resident memory of a process and its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            continue
    total, stack = 0, [root]
    while stack:
        pid = stack.pop()
        total += status_kb(pid, "VmRSS")
        stack.extend(children.get(pid, ()))
    return total


def player_start(program, package, home):
    """Seconds to the widget's whole first paint, the peak resident kB then, and seconds to the exit
    after the screenshot."""
    env = dict(os.environ, TOBREL_HOME=home)
    env.pop("DISPLAY", None)
    shot = os.path.join(home, "shot.png")
    if os.path.exists(shot):
        os.remove(shot)
    start = time.perf_counter()
    process = subprocess.Popen([program, "--headless", "--answer", "yes", "--screenshot", shot, "--exit-after-shot",
                                package], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
                               bufsize=1)
    seconds = peak = None
    for line in iter(process.stderr.readline, ""):
        if seconds is None and "a widget window painted" in line:
            seconds = time.perf_counter() - start
            peak = status_kb(process.pid, "VmHWM")
    status = process.wait(timeout=60)
    ended = time.perf_counter() - start
    if seconds is None:
        raise RuntimeError("the player painted no widget window for " + package)
    if status != 0 or not os.path.exists(shot):
        raise RuntimeError("the player wrote no screenshot of " + package)
    return seconds, peak, ended


def chromium_start(page, shot):
    """Seconds to chromium-headless-shell's exit after its screenshot and its peak summed resident kB."""
    start = time.perf_counter()
    process = subprocess.Popen(["chromium-headless-shell", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                "--window-size=240,320", "--screenshot=" + shot, "file://" + page],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = [0]

    def sample():
        while process.poll() is None:
            peak[0] = max(peak[0], tree_rss_kb(process.pid))
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    process.wait(timeout=120)
    seconds = time.perf_counter() - start
    sampler.join()
    if not os.path.exists(shot):
        raise RuntimeError("chromium wrote no screenshot of " + page)
    return seconds, peak[0]


def main():
    args = sys.argv[1:]
    other = None
    if "--against" in args:
        at = args.index("--against")
        if at + 1 >= len(args):
            print(__doc__, file=sys.stderr)
            return 2
        other = args[at + 1]
        del args[at:at + 2]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, samples = args[0], args[1]
    runs = int(args[2]) if len(args) > 2 else 5
    work = tempfile.mkdtemp(prefix="widget_start_")
    try:
        print("%-6s %12s %12s %12s %12s %10s %12s %8s %8s%s" % (
            "sample", "first ms", "ours ms", "ours exit ms", "chromium ms", "ours MB", "chromium MB", "time",
            "memory", "  %12s %10s %8s" % ("other ms", "other MB", "ours/oth") if other else ""))
        for name in SAMPLES_IN_ORDER:
            package = os.path.join(samples, name + ".wgt")
            home = os.path.join(work, name)
            os.makedirs(home)
            first = player_start(program, package, home)[0]
            other_home = os.path.join(work, name + "_other")
            if other:
                os.makedirs(other_home)
                player_start(other, package, other_home)
            pages = os.path.join(work, name + "_files")
            with zipfile.ZipFile(package) as z:
                z.extractall(pages)
            ours, theirs, others = [], [], []
            for i in range(runs):
                ours.append(player_start(program, package, home))
                theirs.append(chromium_start(os.path.join(pages, "index.html"),
                                             os.path.join(work, "%s_%d.png" % (name, i))))
                if other:
                    others.append(player_start(other, package, other_home))
            our_ms = sorted(s for s, _, _ in ours)[runs // 2] * 1000
            our_exit_ms = sorted(e for _, _, e in ours)[runs // 2] * 1000
            their_ms = sorted(s for s, _ in theirs)[runs // 2] * 1000
            our_mb = max(k for _, k, _ in ours) / 1024
            their_mb = max(k for _, k in theirs) / 1024
            beside = ""
            if other:
                other_ms = sorted(s for s, _, _ in others)[runs // 2] * 1000
                other_mb = max(k for _, k, _ in others) / 1024
                beside = "  %12.1f %10.1f %7.3fx" % (other_ms, other_mb, our_ms / other_ms)
            print("%-6s %12.1f %12.1f %12.1f %12.1f %10.1f %12.1f %7.3fx %7.3fx%s" % (
                name, first * 1000, our_ms, our_exit_ms, their_ms, our_mb, their_mb, our_ms / their_ms,
                our_mb / their_mb, beside), flush=True)
        print("(medians of %d runs, the programs taking turns run by run; memory the highest peak; goal: time at "
              "most 0.1x, peak memory at most 35 MB)" % runs)
    finally:
        shutil.rmtree(work, True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
