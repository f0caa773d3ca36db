#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (seconds as the first argument, 15 by default) from its seed corpus, several
# at a time (FUZZ_JOBS, the number of processors by default). The targets
# that read each answer twice over a socket, whole and one byte at a time,
# run four times as long.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || { echo "no fuzz targets in fuzz/"; exit 1; }
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_GUI=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one target for its budget in a folder of its own; its findings stay there.
fuzz_one() {
  local name=$1 budget=$2
  local folder="$work/$name"
  mkdir -p "$folder/corpus"
  [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$folder/corpus/"
  # -timeout catches hangs, -rss_limit_mb growth.
  (cd "$folder" && "$root/build/fuzz/fuzz/$name" -max_total_time="$budget" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=0 corpus 2>"$folder/log")
}

# The targets run side by side, as many at a time as there are processors
# (each is one process on one processor), the long ones first; each keeps
# its whole budget.
root=$PWD
parallel=${FUZZ_JOBS:-$(nproc)}
targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  case "$name" in
    pop3retr_fuzz|mimedecoder_fuzz) targets=("$name:$((seconds * 4))" "${targets[@]}") ;;
    *) targets+=("$name:$seconds") ;;
  esac
done
declare -A running=()
failed=()
finish_one() {
  local pid
  wait -n -p pid "${!running[@]}" && status=0 || status=$?
  [[ $status -eq 0 ]] || failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  name=${target%%:*}
  budget=${target##*:}
  while [[ ${#running[@]} -ge $parallel ]]; do finish_one; done
  echo "== $name for ${budget}s"
  fuzz_one "$name" "$budget" &
  running[$!]=$name
done
while [[ ${#running[@]} -gt 0 ]]; do finish_one; done

if [[ ${#failed[@]} -ne 0 ]]; then
  mkdir -p build/fuzz-findings
  for name in "${failed[@]}"; do
    echo "== $name found a defect:"
    tail -n 40 "$work/$name/log"
    cp "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-* \
      build/fuzz-findings/ 2>/dev/null || true
  done
  echo "fuzzing found defects (inputs in build/fuzz-findings)"
  exit 1
fi
echo "fuzzing: every target ran clean"
