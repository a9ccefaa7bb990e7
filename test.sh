#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and runs them all; runs the
# thread tests again under ThreadSanitizer; builds the drivers and benchmarks in Release; builds the
# fuzz targets with clang, runs them, and checks that every other source compiles under clang.
# On a fresh Debian machine (as root) it first installs the packages the build and the tests need.
# Each phase prints its wall and processor time when it ends. A phase that fails does not stop the
# others: every phase runs, and the command ends non-zero naming the phases that failed.
set -uo pipefail
cd "$(dirname "$0")"

# Phase timers: wall seconds from the clock, processor seconds from this shell's waited-for children
# (the 16th and 17th fields of its /proc stat line, in clock ticks).
ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
phase_name=""
child_ticks() {
  local stat
  read -r -a stat </proc/$$/stat
  echo $(( stat[15] + stat[16] ))
}
phase() {
  local now cpu
  now=$(date +%s)
  cpu=$(child_ticks)
  if [ -n "$phase_name" ]; then
    echo "test.sh: phase '$phase_name' took $(( now - phase_wall ))s wall, $(( (cpu - phase_cpu) / ticks ))s CPU" >&2
  fi
  phase_name=$1 phase_wall=$now phase_cpu=$cpu
}
start_wall=$(date +%s)
failed=()
finish() {
  phase ""
  echo "test.sh: all phases took $(( $(date +%s) - start_wall ))s wall, $(( $(child_ticks) / ticks ))s CPU" >&2
  if [ ${#failed[@]} -gt 0 ]; then
    echo "test.sh: FAILED phases: ${failed[*]}" >&2
    exit 1
  fi
  echo "test.sh: every phase passed" >&2
}
# run NAME FUNCTION: one phase, its commands stopping at the first that fails (in a subshell, so
# that the next phase runs whatever this one did); a failure is recorded and named at the end.
run() {
  phase "$1"
  # Not under `if`: there, bash would ignore the subshell's set -e.
  ( set -e; "$2" )
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "test.sh: phase '$1' FAILED (status $rc)" >&2
    failed+=("$1")
  fi
}

# On a fresh machine, the packages; sourced here, as the phases read what it sets.
phase packages
if ! source tools/setup_packages.sh; then
  echo "test.sh: phase 'packages' FAILED" >&2
  failed+=(packages)
fi

# The tree's layers first: no include goes up, no stand-in shares a name with real code, no function
# has two differing declarations (a few seconds, no build).
layer_sources() { python3 tools/layer_check.py; }
run "layer check (sources)" layer_sources

# Every pool is as large as the processors this process may run on (nproc reads the affinity mask);
# the builds run one job more, which fills the time a job spends writing to the cache or linking.
jobs=$(nproc 2>/dev/null || echo 2)
build_jobs=$((jobs + 1))
# A compiler cache makes the builds below cheap when little changed (CI runs on the machine that
# built last); the cache is keyed on paths relative to the checkout.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Depend mode: a miss is hashed from the compiler's own dependency list, without a second pass of
  # the preprocessor over every source (a tenth of a cold build).
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The test programs' own sources compile unoptimised (three times faster), reading GoogleTest from a
# header precompiled once for all of them (a third less again; the cache needs this sloppiness to keep
# such compiles), in unity groups of up to 8 files (tools/unity_groups.py: a third less again, the
# clang check's parse too); the libraries they test keep -O1. Debug information is line tables only (-g1): the
# sanitizers' reports name each frame's file and line, and the builds and links take a quarter less.
# The test programs' own code runs without the undefined-behaviour checks (a quarter of its compile
# time): they check the libraries, which keep them; the address checks stay, as a library writing past
# a test's buffer is found only where the test's stack and globals have their guard zones.
test_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
            "-DTOBREL_TEST_COMPILE_OPTIONS=-O0;-fno-sanitize=undefined" -DTOBREL_TEST_PCH=ON -DTOBREL_TEST_UNITY=8)
# The sanitised builds link with lld where it is installed (a third of the default linker's time).
if command -v ld.lld >/dev/null 2>&1; then
  lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
       -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
  test_flags+=("${lld[@]}")
else
  lld=()
fi
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# A build that fails goes on with what does not depend on the failure (-k 0), so that the tests of
# the rest still run.

# The tests and the programs they run; no test runs the benchmarks, which the Release build below
# compiles.
sanitizer_build() {
  cmake -S . -B build/test -G Ninja "${test_flags[@]}" -DTOBREL_SANITIZE=ON -DTOBREL_BENCH=OFF "${launcher[@]}"
  cmake --build build/test -j "$build_jobs" -- -k 0
}
run "sanitizer build" sanitizer_build

# No library calls a function that a library above it defines (the built archives' symbols).
layer_symbols() { python3 tools/layer_check.py --libs build/test; }
run "layer check (symbols)" layer_symbols

# The longest tests start first, so that the last minutes do not run on one processor: ctest orders
# by the times of its last run, and a first run takes them from tools/test_costs.txt. One test more
# than processors runs at a time: a quarter of the tests' time goes waiting for the programs and
# servers they start, which another test fills.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests() {
  local costs=build/test/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "${costs%/*}"
    grep -v '^#' tools/test_costs.txt >"$costs"
  fi
  ctest --test-dir build/test --output-on-failure -j "$((jobs + 1))" --timeout 900
}
run ctest tests

# The tests of threads and sockets run again under ThreadSanitizer.
thread_sanitizer() {
  cmake -S . -B build/tsan -G Ninja "${test_flags[@]}" -DTOBREL_TSAN=ON -DTOBREL_BENCH=OFF "${launcher[@]}"
  cmake --build build/tsan -j "$build_jobs" --target platform_tests foundation_tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 \
    -R '^(OsThread|OsWindow|PublicWindowTest|PortSocket|PortDns)\.'
}
run "thread sanitizer" thread_sanitizer

# Every program but the tests, optimised, with the project's warnings as errors: the player, the
# drivers and the benchmarks (which are measured from this build).
release_build() {
  cmake -S . -B build/drivers -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOBREL_TESTS=OFF "${launcher[@]}"
  cmake --build build/drivers -j "$build_jobs" -- -k 0
}
run "release build" release_build

# The fuzz targets, built with clang and libFuzzer (every source they compile is also checked with
# clang's -Werror there), run over their seeds and then for a bounded time (fuzz/run.sh sets it).
fuzz_build() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTOBREL_FUZZ=ON -DTOBREL_TEST_UNITY=8 "${lld[@]}" "${launcher[@]}"
  cmake --build build/fuzz -j "$build_jobs" --target fuzz_all -- -k 0
}
run "fuzz build" fuzz_build
fuzz_runs() { fuzz/run.sh build/fuzz; }
run "fuzz runs" fuzz_runs
# Then every source the fuzz build did not compile is checked to compile under clang with -Werror.
clang_check() { python3 tools/clang_check.py build/fuzz; }
run "clang check" clang_check
finish
