#!/usr/bin/env python3
"""The idle CPU of the player in a host window beside the headless player, in one run: both open the
same widget at once (each with a data folder of its own), and once each has written its screenshot
(its pages shown whole) the CPU time each takes over the same span is read from /proc.

Usage: idle_cpu.py PROGRAM WIDGET [SECONDS]    (Xvfb from tools/setup_packages.sh; prints one line
a player: its share of one core in per cent)"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "shell", "tests"))
from x_display import VirtualDisplay, wait_for_line  # noqa: E402


def cpu_seconds(pid):
    """User and system CPU time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_player(program, widget, home, env, extra):
    os.makedirs(home)
    log = os.path.join(home, "err.log")
    with open(log, "w") as err:
        player = subprocess.Popen([program] + extra + ["--screenshot", os.path.join(home, "shot.png"), "--answer", "yes",
                                                       widget], env=dict(env, TOBREL_HOME=home), stderr=err,
                                  stdout=subprocess.DEVNULL)
    return player, log


def main():
    program, widget = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
    work = tempfile.mkdtemp(prefix="tobrel_idle_")
    display = VirtualDisplay()
    players = []
    try:
        headless_env = dict(os.environ)
        headless_env.pop("DISPLAY", None)
        players.append(("windowed",) + start_player(program, widget, os.path.join(work, "windowed"),
                                                    display.environment(os.environ), ["--scale", "2"]))
        players.append(("headless",) + start_player(program, widget, os.path.join(work, "headless"), headless_env,
                                                    ["--headless"]))
        for _, player, log in players:
            wait_for_line(log, "screenshot written", player)
        before = [cpu_seconds(p.pid) for _, p, _ in players]
        start = time.monotonic()
        time.sleep(seconds)
        span = time.monotonic() - start
        after = [cpu_seconds(p.pid) for _, p, _ in players]
        for (name, _, _), b, a in zip(players, before, after):
            print("%s: %.1f %% of a core over %.1f s idle" % (name, 100.0 * (a - b) / span, span))
    finally:
        for _, player, _ in players:
            player.terminate()
            player.wait(timeout=60)
        display.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
