#!/usr/bin/env bash
# Runs the player: builds the `tobrel` program (Release) and starts it headless on the simulated
# 240x320 device screen, with its data under $TOBREL_HOME (default ~/.local/share/tobrel). It says
# on standard error when it is up, runs until Ctrl+C or SIGTERM, then saves its settings and ends.
# Arguments go to the program: ./run.sh --help lists them (--screen WxH, a widget file).
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup_packages.sh
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "building tobrel (Release) in build/release ..." >&2
mkdir -p build/release
if ! cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    >build/release/configure.log 2>&1; then
  cat build/release/configure.log >&2
  echo "run.sh: configuring the build failed; the log is build/release/configure.log" >&2
  exit 1
fi
# Ninja shows its progress ([done/total] per step); the first build takes a while.
cmake --build build/release --target tobrel >&2
exec build/release/shell/tobrel --headless "$@"
