#!/usr/bin/env bash
# Runs the player program: it starts headless, says it is up, idles in its loop and ends with 0 on SIGTERM after
# saving its settings and writing the widget store's tree; a damaged store stops the start with a
# message; an unsupported screen ends it with the error text, the sizes taken and 1; a malformed
# --screen is refused with a message and a non-zero code.
set -u
tobrel=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export TOBREL_HOME=$home
fail=0

TOBREL_HOME=$home "$tobrel" --headless --screen 240x320 2>"$home/err" &
pid=$!
# It is up once it says so.
until grep -q "^tobrel: up on a 240x320 screen, data in $home; stop with Ctrl+C or kill $pid\$" "$home/err"; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null || { echo "tobrel ended before SIGTERM"; cat "$home/err"; fail=1; }
# A second start finds the first, raises it and ends with 0 without a mapping or a window of its own.
timeout 10 "$tobrel" --headless --screen 240x320 2>"$home/err2"; code=$?
[ "$code" -eq 0 ] || { echo "second instance: exit $code"; cat "$home/err2"; fail=1; }
kill -0 "$pid" 2>/dev/null || { echo "the first instance ended"; fail=1; }
# The runtime folder of this data root: FNV-1a of the root names it.
runtime=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) % (1 << 64)
print("%016x" % h)' "$home")
runtime="${TMPDIR:-/tmp}/tobrel-$(id -u)/$runtime"
[ "$(ls "$runtime" 2>/dev/null | grep -c '^w-')" -eq 1 ] || { echo "not one published window: $(ls "$runtime")"; fail=1; }
[ "$(ls "$runtime" 2>/dev/null | grep -c '^m-wdg_cmd$')" -eq 1 ] || { echo "no command exchange"; fail=1; }
kill -TERM "$pid"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || { echo "SIGTERM: exit $code"; cat "$home/err"; fail=1; }
[ ! -e "$runtime" ] || { echo "the runtime folder stayed: $(ls "$runtime")"; fail=1; }
[ -s "$home/registry.dat" ] || { echo "settings were not saved"; fail=1; }
grep -q "BrowserPref" "$home/registry.dat" || { echo "no settings key in the store"; fail=1; }
# The first start wrote the widget store's tree, the root alone, into the storage folder.
tree="wmcnama1.uni wmcnamb1.uni wmctrea1.uni wmctreb1.uni"
[ "$(ls "$home/storage" 2>/dev/null | tr '\n' ' ')" = "$tree " ] || { echo "storage: $(ls "$home/storage")"; fail=1; }

# Both copies of the tree's node file damaged: the player does not start, says where the store is,
# and leaves the files as they were.
for c in a b; do printf 'X' | dd of="$home/storage/wmctre${c}1.uni" bs=1 seek=0 conv=notrunc status=none; done
cp -r "$home/storage" "$home/storage.before"
timeout 10 "$tobrel" --headless --screen 240x320 2>"$home/err3"; code=$?
[ "$code" -eq 0 ] || { echo "damaged store: exit $code"; cat "$home/err3"; fail=1; }
grep -q "widget store in $home/storage/ cannot be opened" "$home/err3" || { echo "damaged store: no message"; cat "$home/err3"; fail=1; }
diff -r "$home/storage" "$home/storage.before" >/dev/null || { echo "damaged store: files changed"; fail=1; }
rm -rf "$home/storage" "$home/storage.before"

# A screen of a size the player does not run on: the error text, the sizes it runs on and status 1,
# also when a screenshot was asked for.
for extra in "" "--screenshot $home/refused.png --exit-after-shot"; do
  out=$("$tobrel" --headless --screen 300x300 $extra 2>&1); code=$?
  [ "$code" -eq 1 ] || { echo "300x300 $extra: exit $code"; fail=1; }
  case "$out" in *"Error occurred."*"does not run on a 300x300 screen; it runs on 240x320, 240x400,"*) ;;
    *) echo "300x300 $extra: no error text and sizes: $out"; fail=1 ;; esac
done

for bad in 320 0x10 320x480x abc; do
  "$tobrel" --headless --screen "$bad" 2>"$home/err"; code=$?
  [ "$code" -ne 0 ] || { echo "--screen $bad: exit 0"; fail=1; }
  grep -q -- "--screen needs" "$home/err" || { echo "--screen $bad: no message"; fail=1; }
done
# The headless screenshot: the device screen's size as PNG, written N ms after the start; the
# program then ends with 0.
for size in 240x320 480x640; do
  rm -f "$home/shot.png"
  "$tobrel" --headless --screen "$size" --screenshot "$home/shot.png" --after-ms 500 --exit-after-shot \
    2>"$home/err"; code=$?
  [ "$code" -eq 0 ] || { echo "screenshot $size: exit $code"; cat "$home/err"; fail=1; }
  grep -q "^tobrel: screenshot written to $home/shot.png\$" "$home/err" || { echo "screenshot $size: no line"; fail=1; }
  got=$(/usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); print("%dx%d %s" % (i.size + (i.mode,)))' \
    "$home/shot.png" 2>&1)
  [ "$got" = "$size RGBA" ] || { echo "screenshot $size: $got"; fail=1; }
done
"$tobrel" --headless --screenshot "$home/none/shot.png" --exit-after-shot 2>"$home/err"; code=$?
[ "$code" -eq 1 ] || { echo "unwritable screenshot: exit $code"; fail=1; }
for bad in "--after-ms" "--after-ms -5" "--after-ms 5x" "--screenshot"; do
  "$tobrel" --headless --screenshot "$home/x.png" $bad 2>"$home/err"; code=$?
  [ "$code" -eq 2 ] || { echo "$bad: exit $code"; fail=1; }
done
# Without --headless the screen goes to one host window: without a display the program says so and
# ends with 3 before it touches the data folder; SDL's offscreen driver stands in for a display (its
# own libraries keep allocations to the end, so leak checks are off there).
fresh=$(mktemp -d)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TOBREL_HOME="$fresh/d" "$tobrel" 2>"$home/err"; code=$?
[ "$code" -eq 3 ] || { echo "no display: exit $code"; fail=1; }
grep -q "no display" "$home/err" || { echo "no display: no message"; cat "$home/err"; fail=1; }
[ ! -e "$fresh/d" ] || { echo "no display: the data folder was made"; fail=1; }
rm -rf "$fresh"
rm -f "$home/shot.png"
SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0 "$tobrel" --scale 1 --screenshot "$home/shot.png" \
  --after-ms 200 --exit-after-shot 2>"$home/err"; code=$?
[ "$code" -eq 0 ] || { echo "window: exit $code"; cat "$home/err"; fail=1; }
[ -s "$home/shot.png" ] || { echo "window: no screenshot"; fail=1; }
"$tobrel" --headless --scale 9 2>"$home/err"; code=$?
[ "$code" -eq 2 ] || { echo "--scale 9: exit $code"; fail=1; }
"$tobrel" --headless --exit-after-shot 2>"$home/err"; code=$?
[ "$code" -eq 2 ] || { echo "--exit-after-shot alone: exit $code"; fail=1; }
exit $fail
