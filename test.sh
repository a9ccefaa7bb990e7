#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
# On a fresh Debian machine (as root) it first installs the packages the build needs.
set -euo pipefail
cd "$(dirname "$0")"

source tools/setup_packages.sh

# The tree's layers first: no include goes up, no stand-in shares a name with real code, no function
# has two differing declarations (a few seconds, no build).
python3 tools/layer_check.py

jobs=$(nproc 2>/dev/null || echo 2)
# A compiler cache makes the three builds below cheap when little changed (CI runs on the machine
# that built last); the cache is keyed on paths relative to the checkout.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DTOBREL_SANITIZE=ON -DTOBREL_BENCH=ON "${launcher[@]}"
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900

# The tests of threads and sockets run again under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_TSAN=ON \
  -DTOBREL_BENCH=OFF "${launcher[@]}"
cmake --build build/tsan -j "$jobs" --target platform_tests foundation_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 \
  -R '^(OsThread|OsWindow|PublicWindowTest|PortSocket|PortDns)\.'

# The fuzz targets, built with clang and libFuzzer, run over their seeds and then for a bounded time
# (fuzz/run.sh sets it); then every other source is checked to compile under clang with -Werror.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOBREL_FUZZ=ON "${launcher[@]}"
cmake --build build/fuzz -j "$jobs" --target fuzz_all
fuzz/run.sh build/fuzz
python3 tools/clang_check.py build/fuzz
