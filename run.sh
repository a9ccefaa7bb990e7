#!/usr/bin/env bash
# Runs the player: builds the `tobrel` program and the sample widgets (Release) and starts it on the
# simulated 240x320 device screen, with its data under $TOBREL_HOME (default ~/.local/share/tobrel).
# With no widget named it installs and opens the hello sample; `./run.sh file.wgt` runs that widget
# (a path from the folder run.sh is started in). With a display ($DISPLAY) the device screen is
# shown in a window; without one the player runs headless and writes a screenshot once the page
# shows (it says where). It runs until Ctrl+C or SIGTERM, then saves its settings and ends. Other
# arguments go to the program: ./run.sh --help says what is added and lists them, and it and
# --version answer at once, before any set-up or build.
set -euo pipefail
start_dir="$PWD"
cd "$(dirname "$0")"
hello=build/release/samples/hello.wgt
home="${TOBREL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/tobrel}"

# The arguments as the program takes them: a file named relative to the folder run.sh was started
# from is made absolute (so are the files of --screenshot and --input); what the user gave decides
# what is added.
args=()
widget=0
answer_given=0
shot_given=0
help_asked=0
info_only=0
options=1
while [ $# -gt 0 ]; do
  word="$1"
  shift
  if [ $options -eq 1 ]; then
    case "$word" in
      --) options=0; args+=("$word"); continue ;;
      --help) help_asked=1; info_only=1; args+=("$word"); continue ;;
      --version) info_only=1; args+=("$word"); continue ;;
      --answer|--screen|--scale|--after-ms)
        [ "$word" = --answer ] && answer_given=1
        args+=("$word")
        if [ $# -gt 0 ]; then args+=("$1"); shift; fi
        continue ;;
      --screenshot|--input)
        [ "$word" = --screenshot ] && shot_given=1
        args+=("$word")
        if [ $# -gt 0 ]; then
          case "$1" in /*|"") args+=("$1") ;; *) args+=("$start_dir/$1") ;; esac
          shift
        fi
        continue ;;
      -?*) args+=("$word"); continue ;;
    esac
  fi
  # The widget: an address (scheme:...) or an absolute path as it is, any other path from the
  # folder run.sh was started in.
  widget=1
  if [[ "$word" =~ ^[A-Za-z][A-Za-z0-9+.-]+: || "$word" == /* || -z "$word" ]]; then
    args+=("$word")
  else
    args+=("$start_dir/$word")
  fi
done

# --help and --version answer at once, from the sources, without building anything.
if [ $help_asked -eq 1 ]; then
  cat <<EOF
usage: ./run.sh [OPTION...] [WIDGET]

Builds tobrel (Release, in build/release) and the sample widgets, then runs the player:
  - with a display (DISPLAY set; now ${DISPLAY:-unset}) the device screen is shown in a window;
    without one the player runs headless, run.sh adding
      --headless --screenshot $home/screen.png
    (unless --screenshot is given): the player writes the screen there once the widget's page
    shows, and says so;
  - WIDGET is a .wgt file (relative to the folder run.sh is started from) or an http/https
    address; with none named, the hello sample is installed and opened, run.sh adding
      --answer yes $hello
    (--answer yes only when --answer is not given);
  - questions: the window asks; headless, the player asks on this terminal, or takes
    --answer yes|no when given (no when there is no terminal).
Other options go to the program as they are. The program's own help:

EOF
  # shell/usage.txt is the program's help text; "{data folder}" stands for the data folder.
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "${line//\{data folder\}/$home}"
  done <shell/usage.txt
  exit 0
fi
if [ $info_only -eq 1 ]; then
  version=$(sed -n 's/^project(Tobrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  echo "tobrel ${version:-unknown}"
  exit 0
fi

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
if [ $widget -eq 0 ] && [ $info_only -eq 0 ]; then
  # The sample is ours: its install question is answered yes.
  [ $answer_given -eq 0 ] && args+=(--answer yes)
  args+=("$hello")
  echo "run.sh: installing and opening the hello sample ($hello)" >&2
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/shell/tobrel "${args[@]}"
fi
mkdir -p "$home"
echo "run.sh: no display; running headless" >&2
if [ $shot_given -eq 1 ]; then
  exec build/release/shell/tobrel --headless "${args[@]}"
fi
exec build/release/shell/tobrel --headless --screenshot "$home/screen.png" "${args[@]}"
