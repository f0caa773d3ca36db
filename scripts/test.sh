#!/usr/bin/env bash
# Builds the test build (AddressSanitizer and UBSan) and runs every test,
# then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_GUI=ON -DKV_TESTS=ON -DKV_BENCH=OFF
cmake --build build/test -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs"

# The release build of the benchmarks is compiled, not run, so that it stays buildable.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF -DKV_GUI=OFF
cmake --build build/bench -j "$jobs"

bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}"
