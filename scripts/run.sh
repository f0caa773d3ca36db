#!/usr/bin/env bash
# Builds the programs and starts one: korvendo (the default) or quillmar.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-korvendo}
case "$program" in
  korvendo) binary=build/release/checker/Korvendo ;;
  quillmar) binary=build/release/converter/Quillmar ;;
  *)
    echo "usage: $0 [korvendo|quillmar]" >&2
    exit 2
    ;;
esac
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_GUI=ON -DKV_BENCH=OFF
cmake --build build/release -j "$(nproc)"
exec "$binary"
