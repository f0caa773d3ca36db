#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (seconds as the first argument, 15 by default) from its seed corpus. The
# targets that read each answer twice over a socket, whole and one byte at a
# time, run four times as long.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || { echo "no fuzz targets in fuzz/"; exit 1; }
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_GUI=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  corpus="$work/$name"
  mkdir -p "$corpus"
  [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$corpus/"
  budget=$seconds
  case "$name" in
    pop3retr_fuzz|mimedecoder_fuzz) budget=$((seconds * 4)) ;;
  esac
  echo "== $name for ${budget}s"
  # Findings go to the work folder; -timeout catches hangs, -rss_limit_mb growth.
  if ! (cd "$work" && "$OLDPWD/build/fuzz/fuzz/$name" -max_total_time="$budget" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=0 "$corpus" 2>"$work/$name.log"); then
    tail -n 40 "$work/$name.log"
    mkdir -p build/fuzz-findings && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* \
      build/fuzz-findings/ 2>/dev/null || true
    failed=1
  fi
done
if [[ $failed -ne 0 ]]; then
  echo "fuzzing found defects (inputs in build/fuzz-findings)"
  exit 1
fi
echo "fuzzing: every target ran clean"
