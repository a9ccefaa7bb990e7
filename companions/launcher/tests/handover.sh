#!/usr/bin/env bash
# The launcher as the desktop runs it: a running player takes the file's path through the command
# exchange (with a blank in the name, and named relative to the launcher's folder); a second launcher while one is at work gives up with
# "Already operated"; --help is the launcher's own; 255 units of command line pass and 256 are refused (said once),
# as is a path holding a double quote, and a player whose exchange is gone is not reported as served; with no player running the
# program beside the launcher is started with the arguments unchanged, nothing in them run by a shell.
set -u
build=$1
player=$build/shell/tobrel
launcher=$build/companions/launcher/tobrel-launch
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export TOBREL_HOME=$home
fail=0
cp "$build/samples/hello.wgt" "$home/a b.wgt"

# The runtime folder of this data root (FNV-1a of the root names it), where the mutex lives.
runtime=$(/usr/bin/python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) % (1 << 64)
print("%016x" % h)' "$home")
runtime="${TMPDIR:-/tmp}/tobrel-$(id -u)/$runtime"

"$player" --headless --screen 240x320 2>"$home/err" &
pid=$!
until grep -q "^tobrel: up on" "$home/err"; do
  kill -0 "$pid" 2>/dev/null || { echo "the player ended"; cat "$home/err"; exit 1; }
  sleep 0.05
done

"$launcher" "$home/a b.wgt" 2>"$home/launch.err"; code=$?
[ "$code" -eq 1 ] || { echo "hand-over: exit $code"; cat "$home/launch.err"; fail=1; }
# The player has the path: it asks whether to install the package.
until grep -q "Confirm: Install this widget?" "$home/err"; do
  kill -0 "$pid" 2>/dev/null || { echo "the player ended"; cat "$home/err"; fail=1; break; }
  sleep 0.05
done

# A file named relative to the launcher's folder reaches the player (which runs in another folder)
# as the same file: the player asks again.
(cd "$home" && "$launcher" "a b.wgt" 2>"$home/launch.err"); code=$?
[ "$code" -eq 1 ] || { echo "relative hand-over: exit $code"; cat "$home/launch.err"; fail=1; }
until [ "$(grep -c "Confirm: Install this widget?" "$home/err")" -ge 2 ]; do
  kill -0 "$pid" 2>/dev/null || { echo "the player ended"; cat "$home/err"; fail=1; break; }
  grep -q "Invalid package\|not found\|cannot" "$home/err" && { echo "the player did not find the file:"; cat "$home/err"; fail=1; break; }
  sleep 0.05
done

# --help is the launcher's own: it prints its usage and hands nothing over.
"$launcher" --help >"$home/help.out" 2>"$home/launch.err"; code=$?
[ "$code" -eq 0 ] && grep -q "^usage: tobrel-launch" "$home/help.out" || { echo "--help: exit $code"; cat "$home/help.out" "$home/launch.err"; fail=1; }

# 255 units pass, 256 are refused before anything is written.
long255=$(printf 'x%.0s' $(seq 255))
"$launcher" "$long255" 2>"$home/launch.err"; code=$?
[ "$code" -eq 1 ] || { echo "255 units: exit $code"; cat "$home/launch.err"; fail=1; }
"$launcher" "${long255}y" 2>"$home/launch.err"; code=$?
[ "$code" -eq 0 ] && [ "$(grep -o "Invalid argument" "$home/launch.err" | wc -l)" -eq 1 ] || { echo "256 units: exit $code"; cat "$home/launch.err"; fail=1; }

# A double quote inside the path cannot be told from quoting by the player: refused, not handed
# over changed (the player would be asked for another file).
cp "$home/a b.wgt" "$home/q\"x.wgt"
"$launcher" "$home/q\"x.wgt" 2>"$home/launch.err"; code=$?
[ "$code" -eq 0 ] && grep -q "Invalid argument" "$home/launch.err" || { echo "quote: exit $code"; cat "$home/launch.err"; fail=1; }

# A launcher at work holds the mutex: a second one gives up.
# (the lock's file is this user's alone, as the launcher wants it)
umask 077
exec 9>"$runtime/x-WDG_OPER_EXE"
umask 022
flock -n 9 || { echo "cannot hold the mutex"; fail=1; }
"$launcher" "$home/a b.wgt" 2>"$home/launch.err"; code=$?
[ "$code" -eq 0 ] && grep -q "Already operated" "$home/launch.err" || { echo "held mutex: exit $code"; cat "$home/launch.err"; fail=1; }
exec 9>&-

# An exchange that is not the player's (its file was removed under the running player) is not
# written: the player would never read it, and the launcher says so.
rm -f "$runtime/m-wdg_cmd"
"$launcher" "$home/a b.wgt" 2>"$home/launch.err"; code=$?
[ "$code" -eq 0 ] && grep -q "did not take the file" "$home/launch.err" || { echo "no exchange: exit $code"; cat "$home/launch.err"; fail=1; }

kill "$pid"
wait "$pid" 2>/dev/null
pid=

# No player: the launcher starts the program beside it, here a stub that writes its arguments and
# then the file the test waits for.
mkdir "$home/install"
cp "$launcher" "$home/install/"
cat >"$home/install/tobrel" <<'STUB'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >"$TOBREL_HOME/args.new"
mv "$TOBREL_HOME/args.new" "$TOBREL_HOME/args"
STUB
chmod +x "$home/install/tobrel"
(cd "$home" && "$home/install/tobrel-launch" "a b.wgt" 'q"uote' '$(touch ran)' ';touch ran' 2>"$home/launch.err"); code=$?
[ "$code" -eq 1 ] || { echo "start: exit $code"; cat "$home/launch.err"; fail=1; }
[ "$code" -eq 1 ] && until [ -e "$home/args" ]; do sleep 0.05; done
printf '%s\n' "a b.wgt" 'q"uote' '$(touch ran)' ';touch ran' | cmp -s - "$home/args" || { echo "arguments changed:"; cat "$home/args"; fail=1; }
[ ! -e "$home/ran" ] || { echo "an argument was run"; fail=1; }
exit $fail
