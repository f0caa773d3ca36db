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
# Tests skip, saying why, where the machine lacks what they need (Dovecot,
# the corpus of real messages, fpc-source); KV_REQUIRE_ALL=1 makes them fail
# instead. Either way the skipped ones are listed with their reasons.
# Each test program is one ctest entry and writes its own report.
rm -rf build/test/test-reports
mkdir -p build/test/test-reports
status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" --output-junit ctest-results.xml || status=$?
python3 scripts/skipped_tests.py build/test/ctest-results.xml build/test/test-reports
[[ $status -eq 0 ]] || exit "$status"

# The release build of the benchmarks, the window's included and so both
# programs, is compiled, not run, so that it stays buildable.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF -DKV_GUI=ON
cmake --build build/bench -j "$jobs"

bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}"
