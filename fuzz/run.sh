#!/usr/bin/env bash
# Runs every built fuzz target over its seed corpus, then fuzzes it for a bounded time, as many targets
# at once as there are processors. This is the one place that sets the tests' fuzzing time: a budget
# of FUZZ_BUDGET processor-seconds (default 120) shared among the targets, at least 2 seconds each, so
# that the run does not grow with every new target; FUZZ_SECONDS sets each target's time instead.
# New inputs go to a scratch folder, never into the committed corpus. Usage:
# fuzz/run.sh [BUILD_DIR] [TARGET...]; a longer run is   FUZZ_SECONDS=300 fuzz/run.sh build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
shift || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2; exit 1; }

if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
else
  seconds=$(( ${FUZZ_BUDGET:-120} / ${#targets[@]} ))
  [ "$seconds" -ge 2 ] || seconds=2
fi
jobs=$(nproc 2>/dev/null || echo 2)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target: its log in the scratch folder, and its result code in a file beside it.
run_one() {
  local name=$1 exe="$build/fuzz/fuzz_$1" corpus="fuzz/corpus/$1"
  mkdir -p "$scratch/$name"
  if [ ! -d "$corpus" ]; then
    echo "fuzz/run.sh: $name has no seed corpus ($corpus)" >"$scratch/$name.log"
    echo 1 >"$scratch/$name.rc"
    return
  fi
  local rc=0
  "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/$name/crash-" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$scratch/$name.rc"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${targets[@]}"; do
  if [ "$(cat "$scratch/$name.rc")" = 0 ]; then
    stats=$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$scratch/$name.log" | tr '\n' ' ')
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$scratch/$name.log" | tail -n 1)
    echo "fuzz $name: ok ($cov; $stats)"
  else
    echo "fuzz $name: FAILED" >&2
    tail -n 60 "$scratch/$name.log" >&2
    for a in "$scratch/$name"/crash-*; do
      [ -e "$a" ] && { echo "input:" >&2; od -A d -t x1 "$a" | head -n 20 >&2; }
    done
    failed=1
  fi
done
echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at a time"
exit $failed
