#!/usr/bin/env bash
# Runs the player: builds the `tobrel` program and the sample widgets (Release) and starts it on the
# simulated 240x320 device screen, with its data under $TOBREL_HOME (default ~/.local/share/tobrel).
# With no argument it installs and opens the hello sample; `./run.sh file.wgt` runs that widget.
# With a display the device screen is shown in a window; without one the player runs headless and
# writes a screenshot of the screen two seconds after the start (it says where). It runs until
# Ctrl+C or SIGTERM, then saves its settings and ends. Other arguments go to the program:
# ./run.sh --help lists them.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup_run_packages.sh
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "building tobrel (Release) in build/release ..." >&2
mkdir -p build/release
# Neither tests nor drivers nor benchmarks: their packages are the test command's
# (tools/setup_packages.sh).
if ! cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOBREL_TESTS=OFF -DTOBREL_TOOLS=OFF \
    -DTOBREL_BENCH=OFF "${launcher[@]}" \
    >build/release/configure.log 2>&1; then
  cat build/release/configure.log >&2
  echo "run.sh: configuring the build failed; the log is build/release/configure.log" >&2
  exit 1
fi
# Ninja shows its progress ([done/total] per step); the first build takes a while.
cmake --build build/release --target tobrel sample_widgets >&2
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  # The sample is ours: its install question is answered yes.
  args=(--answer yes build/release/samples/hello.wgt)
  echo "run.sh: installing and opening the hello sample (build/release/samples/hello.wgt)" >&2
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/shell/tobrel "${args[@]}"
fi
home="${TOBREL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/tobrel}"
mkdir -p "$home"
echo "run.sh: no display; running headless, the screen is written to $home/screen.png" >&2
exec build/release/shell/tobrel --headless --screenshot "$home/screen.png" --after-ms 2000 "${args[@]}"
