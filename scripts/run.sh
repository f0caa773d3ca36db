#!/usr/bin/env bash
# Builds the programs and starts one: korvendo (the default) or quillmar.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-korvendo}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_GUI=ON -DKV_BENCH=OFF
cmake --build build/release -j "$(nproc)"
case "$program" in
  korvendo)
    if [[ -x build/release/checker/Korvendo ]]; then
      exec build/release/checker/Korvendo
    fi
    echo "Built. The mail checker Korvendo is not part of this build yet."
    ;;
  quillmar)
    exec build/release/converter/Quillmar
    ;;
  *)
    echo "usage: $0 [korvendo|quillmar]" >&2
    exit 2
    ;;
esac
