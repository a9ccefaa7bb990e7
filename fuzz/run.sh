#!/usr/bin/env bash
# Runs every built fuzz target over its seed corpus, then fuzzes it for FUZZ_SECONDS seconds (the one
# place that sets the bounded run of the tests). New inputs go to a scratch folder, never into the
# committed corpus. Usage: fuzz/run.sh [BUILD_DIR] [TARGET...]; a longer run is
#   FUZZ_SECONDS=300 fuzz/run.sh build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
shift || true
seconds=${FUZZ_SECONDS:-5}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for name in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$name"
  corpus="fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  [ -d "$corpus" ] || { echo "fuzz/run.sh: $name has no seed corpus ($corpus)" >&2; failed=1; continue; }
  if "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name/crash-" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1; then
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
exit $failed
