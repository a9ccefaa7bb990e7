#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and runs them all; runs the
# thread tests again under ThreadSanitizer; builds the drivers and benchmarks in Release; builds the
# fuzz targets with clang, runs them, and checks that every other source compiles under clang.
# On a fresh Debian machine (as root) it first installs the packages the build and the tests need.
# Each phase prints its wall and processor time when it ends.
set -euo pipefail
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
finish() {
  phase ""
  echo "test.sh: all phases took $(( $(date +%s) - start_wall ))s wall, $(( $(child_ticks) / ticks ))s CPU" >&2
}

phase packages
source tools/setup_packages.sh

# The tree's layers first: no include goes up, no stand-in shares a name with real code, no function
# has two differing declarations (a few seconds, no build).
phase "layer check (sources)"
python3 tools/layer_check.py

# Every pool is as large as the processors this process may run on (nproc reads the affinity mask).
jobs=$(nproc 2>/dev/null || echo 2)
# A compiler cache makes the builds below cheap when little changed (CI runs on the machine that
# built last); the cache is keyed on paths relative to the checkout.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The test programs' own sources compile unoptimised (three times faster), reading GoogleTest from a
# header precompiled once per program (a third less again; the cache needs this sloppiness to keep
# such compiles); the libraries they test keep -O1.
test_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_TEST_COMPILE_OPTIONS=-O0
            -DTOBREL_TEST_PCH=ON)
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# The tests and the programs they run; no test runs the benchmarks, which the Release build below
# compiles.
phase "sanitizer build"
cmake -S . -B build/test -G Ninja "${test_flags[@]}" -DTOBREL_SANITIZE=ON -DTOBREL_BENCH=OFF "${launcher[@]}"
cmake --build build/test -j "$jobs"

# No library calls a function that a library above it defines (the built archives' symbols).
phase "layer check (symbols)"
python3 tools/layer_check.py --libs build/test

# The longest tests start first, so that the last minutes do not run on one processor: ctest orders
# by the times of its last run, and a first run takes them from tools/test_costs.txt. One test more
# than processors runs at a time: a quarter of the tests' time goes waiting for the programs and
# servers they start, which another test fills.
phase ctest
costs=build/test/Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ]; then
  mkdir -p "${costs%/*}"
  grep -v '^#' tools/test_costs.txt >"$costs"
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$((jobs + 1))" --timeout 900

# The tests of threads and sockets run again under ThreadSanitizer.
phase "thread sanitizer"
cmake -S . -B build/tsan -G Ninja "${test_flags[@]}" -DTOBREL_TSAN=ON -DTOBREL_BENCH=OFF "${launcher[@]}"
cmake --build build/tsan -j "$jobs" --target platform_tests foundation_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 \
  -R '^(OsThread|OsWindow|PublicWindowTest|PortSocket|PortDns)\.'

# Every program but the tests, optimised, with the project's warnings as errors: the player, the
# drivers and the benchmarks (which are measured from this build).
phase "release build"
cmake -S . -B build/drivers -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOBREL_TESTS=OFF "${launcher[@]}"
cmake --build build/drivers -j "$jobs"

# The fuzz targets, built with clang and libFuzzer (every source they compile is also checked with
# clang's -Werror there), run over their seeds and then for a bounded time (fuzz/run.sh sets it).
phase "fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_FUZZ=ON "${launcher[@]}"
cmake --build build/fuzz -j "$jobs" --target fuzz_all
phase "fuzz runs"
fuzz/run.sh build/fuzz
# Then every source the fuzz build did not compile is checked to compile under clang with -Werror.
phase "clang check"
python3 tools/clang_check.py build/fuzz
finish
