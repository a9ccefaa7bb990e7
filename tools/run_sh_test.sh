#!/usr/bin/env bash
# Runs ./run.sh as a new user meets it, without a display, in a copy of the checkout whose build is
# already made (the program and samples given; cmake and the package set-up stand in as no-ops):
# options alone keep the hello sample, a widget named relative to another folder is found there,
# --help and a missing widget file say nothing of a screenshot, and --help and --version answer from
# the sources in a checkout that has no build and no packages.
# Usage: run_sh_test.sh TOBREL SAMPLES_DIR
set -u
tobrel=$1
samples=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

checkout="$work/checkout"
mkdir -p "$checkout/tools" "$checkout/build/release/shell" "$work/bin" "$work/elsewhere"
mkdir -p "$checkout/shell"
cp "$here/run.sh" "$checkout/run.sh"
cp "$here/CMakeLists.txt" "$checkout/CMakeLists.txt"
cp "$here/shell/usage.txt" "$checkout/shell/usage.txt"
# The set-up run.sh sources, under either name, and the build: nothing to do here.
: >"$checkout/tools/setup_packages.sh"
: >"$checkout/tools/setup_run_packages.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
ln -s "$tobrel" "$checkout/build/release/shell/tobrel"
ln -s "$samples" "$checkout/build/release/samples"
export PATH="$work/bin:$PATH"
unset DISPLAY

# run NAME DIR ARGS...: ./run.sh from DIR with a data folder of its own; stdout, stderr and the
# status in $work/NAME.out, .err, .code. No terminal on standard input.
run() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$work/$name.home"
  (cd "$dir" && TOBREL_HOME="$work/$name.home" timeout 120 "$checkout/run.sh" "$@" \
     </dev/null >"$work/$name.out" 2>"$work/$name.err")
  echo $? >"$work/$name.code"
}
check_code() {
  local got
  got=$(cat "$work/$1.code")
  [ "$got" = "$2" ] || { echo "$1: exit $got, not $2"; cat "$work/$1.err"; fail=1; }
}

# Options alone: the hello sample still opens, on the screen asked for, and its screenshot shows it.
run screen "$checkout" --screen 480x640 --exit-after-shot
check_code screen 0
grep -q "^tobrel: screenshot written to $work/screen.home/screen.png\$" "$work/screen.err" ||
  { echo "screen: no screenshot line"; cat "$work/screen.err"; fail=1; }
/usr/bin/python3 - "$work/screen.home/screen.png" <<'EOF' || fail=1
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
assert image.size == (480, 640), image.size
# The hello page's heading colour (#2050a0) and background (#f4f0e6), within the 16-bit buffer's 8.
def count(colour):
    return sum(1 for p in image.getdata() if all(abs(a - b) <= 8 for a, b in zip(p, colour)))
heading, background = count((0x20, 0x50, 0xA0)), count((0xF4, 0xF0, 0xE6))
if heading < 100 or background < 10000:
    sys.exit("screen: hello is not shown (heading %d, background %d pixels)" % (heading, background))
EOF

# A widget named relative to the folder run.sh is started from, with a blank in its name.
cp "$samples/clock.wgt" "$work/elsewhere/my clock.wgt"
run relative "$work/elsewhere" --answer yes --exit-after-shot "my clock.wgt"
check_code relative 0
grep -q "^Information: Installed\.\$" "$work/relative.err" || { echo "relative: not installed"; cat "$work/relative.err"; fail=1; }
[ -e "$work/relative.home/screen.png" ] || { echo "relative: no screenshot"; fail=1; }

# --help: run.sh's own words, then the program's; no run, so no screenshot and no headless line.
run help "$work/elsewhere" --help
check_code help 0
for words in "usage: ./run.sh" "DISPLAY" "--headless --screenshot $work/help.home/screen.png" "hello sample" \
             "--answer yes" "usage: tobrel" "--scale N"; do
  grep -qF -- "$words" "$work/help.out" || { echo "help: no \"$words\""; fail=1; }
done
! grep -qi "screen.png\|headless" "$work/help.err" || { echo "help: stderr speaks of a run"; cat "$work/help.err"; fail=1; }
[ ! -e "$work/help.home/screen.png" ] || { echo "help: a screenshot was written"; fail=1; }

# The program's help as it prints it itself, but for the data folder it names.
TOBREL_HOME="$work/help.home" "$tobrel" --help >"$work/program_help.out"
sed -n '/^usage: tobrel/,$p' "$work/help.out" | cmp -s - "$work/program_help.out" ||
  { echo "help: run.sh's copy of the program's help differs from the program's"; fail=1; }

# A clean clone: no build, and a set-up or build that would fail. --help and --version answer at once.
bare="$work/bare"
mkdir -p "$bare/tools" "$bare/shell"
cp "$here/run.sh" "$here/CMakeLists.txt" "$bare/"
cp "$here/shell/usage.txt" "$bare/shell/"
printf 'echo set-up ran >&2; exit 7\n' >"$bare/tools/setup_run_packages.sh"
for word in --help --version; do
  (cd "$work" && TOBREL_HOME="$work/bare.home" timeout 10 "$bare/run.sh" $word </dev/null >"$work/bare.out" 2>"$work/bare.err")
  code=$?
  [ $code -eq 0 ] || { echo "bare $word: exit $code"; cat "$work/bare.err"; fail=1; }
  [ ! -s "$work/bare.err" ] || { echo "bare $word: said on stderr:"; cat "$work/bare.err"; fail=1; }
  [ ! -e "$bare/build" ] || { echo "bare $word: made a build folder"; fail=1; }
done
"$tobrel" --version | cmp -s - "$work/bare.out" || { echo "bare --version: not the program's"; cat "$work/bare.out"; fail=1; }
grep -q "^usage: tobrel" "$work/help.out" || fail=1

# The README's usage examples, each as it stands, from the checkout's root: each ends with 0, and a
# screenshot it names is written. The files its fenced blocks name ("```text NAME") are made first;
# mywidget.wgt is a sample.
readme="$here/README.md"
examples=$(awk '/^## Using the player/{u=1; next} /^## /{u=0} u && /^\$ /{sub(/^\$ /, ""); print}' "$readme")
awk -v dir="$checkout" '/^## Using the player/{u=1} /^## What/{u=0}
  u && /^```text /{f=dir "/" $2; next} f && /^```/{close(f); f=""; next} f{print > f}' "$readme"
cp "$samples/hello.wgt" "$checkout/mywidget.wgt"
count=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  count=$((count + 1))
  mkdir -p "$work/example$count.home"
  (cd "$checkout" && TOBREL_HOME="$work/example$count.home" timeout 120 bash -c "$line" </dev/null \
     >"$work/example.out" 2>"$work/example.err")
  code=$?
  [ $code -eq 0 ] || { echo "README example \"$line\": exit $code"; cat "$work/example.err"; fail=1; }
  shot=$(printf '%s\n' "$line" | sed -n 's/.*--screenshot \([^ ]*\).*/\1/p')
  if [ -n "$shot" ] && [ ! -s "$checkout/$shot" ]; then echo "README example \"$line\": no $shot"; fail=1; fi
done <<<"$examples"
[ $count -ge 5 ] || { echo "README: only $count usage examples found"; fail=1; }

# A missing widget file ends with 2 and says nothing of a screenshot.
run missing "$work/elsewhere" none.wgt
check_code missing 2
grep -q "none.wgt" "$work/missing.err" || { echo "missing: the file is not named"; cat "$work/missing.err"; fail=1; }
! grep -qi "screenshot\|screen.png" "$work/missing.err" || { echo "missing: a screenshot is announced"; cat "$work/missing.err"; fail=1; }

[ $fail -eq 0 ] && echo "run.sh: all checks passed"
exit $fail
