#!/usr/bin/env bash
# Builds the benchmarks in Release (in build/bench), runs every one of them and
# prints each figure beside its goal (the goals are in scripts/bench-report.py).
# Timing on a busy machine is noise: run it on a quiet one.
#
#   scripts/bench.sh [FILTER]     FILTER: a --benchmark_filter regular expression
#
# Exits 1 when a goal is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"
results="$build/results"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
filter=${1:-.}

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUIBO_BUILD_TESTS=OFF -DQUIBO_BUILD_DEMO=OFF -DQUIBO_BUILD_BENCH=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }

rm -rf "$results"
mkdir -p "$results"
for program in "$build"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  name=$(basename "$program")
  echo "bench: running $name" >&2
  "$program" --benchmark_filter="$filter" --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json >"$results/$name.txt" 2>&1 ||
    { cat "$results/$name.txt" >&2; exit 1; }
done
/usr/bin/python3 "$root/scripts/bench-report.py" "$results"/*.json
