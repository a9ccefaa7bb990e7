#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
# On a fresh Debian machine (as root) it first installs the packages the build needs.
set -euo pipefail
cd "$(dirname "$0")"

source tools/setup_packages.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DTOBREL_SANITIZE=ON
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900

# The tests of threads and sockets run again under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_TSAN=ON \
  -DTOBREL_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target platform_tests foundation_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 \
  -R '^(OsThread|OsWindow|PublicWindowTest|PortSocket|PortDns)\.'

# The fuzz targets, built with clang and libFuzzer, run over their seeds and then for a bounded time
# (fuzz/run.sh sets it); then every other source is checked to compile under clang with -Werror.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_FUZZ=ON
cmake --build build/fuzz -j "$jobs" --target fuzz_all
fuzz/run.sh build/fuzz
python3 tools/clang_check.py build/fuzz
