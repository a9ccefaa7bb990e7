#!/usr/bin/env bash
# Runs the player: builds the `tobrel` program (Release) and starts it headless on the simulated
# 240x320 device screen, with its data under $TOBREL_HOME (default ~/.local/share/tobrel). It runs
# until Ctrl+C or SIGTERM, then saves its settings and ends. Options: --screen WxH.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup_packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tobrel >/dev/null
exec build/release/shell/tobrel --headless "$@"
