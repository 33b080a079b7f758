#!/usr/bin/env bash
# Builds the benchmarks in Release (in build/bench), runs every one of them and
# prints each figure beside its goal (the goals are in scripts/bench-report.py).
# Timing on a busy machine is noise: run it on a quiet one. Then the loaded
# scenario: the pacing benchmarks again while one busy process per core runs
# (each bounded in time, and ended by this script as soon as they are done),
# reported as "loaded". Real-time priority needs root or RLIMIT_RTPRIO >= 10.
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
# The loaded scenario, when the filter takes in the pacing benchmarks.
pacing='^BM_Pacing/'
if [[ "BM_Pacing/mode:0/priority:0/exchanges:2500" =~ $filter ]]; then
  busy=()
  trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
  for ((core = 0; core < $(nproc); ++core)); do
    timeout 300 bash -c 'while :; do :; done' &
    busy+=($!)
  done
  echo "bench: running quibolink_bench (pacing) beside ${#busy[@]} busy processes" >&2
  "$build/bench/quibolink_bench" --benchmark_filter="$pacing" \
    --benchmark_out="$results/quibolink_bench.loaded.json" --benchmark_out_format=json \
    >"$results/quibolink_bench.loaded.txt" 2>&1 ||
    { cat "$results/quibolink_bench.loaded.txt" >&2; exit 1; }
  kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
fi
# The Python package on the Release build's simulator variant.
echo "bench: running bench/python/python-bench.py" >&2
/usr/bin/python3 "$root/bench/python/python-bench.py" "$build" --quick \
  --json "$results/python_bench.json" >"$results/python_bench.txt" 2>&1 ||
  { cat "$results/python_bench.txt" >&2; exit 1; }
# The link in the field (real libusb on the emulated base station: its
# exchange rate beside a minimal libusb loop, and a handler that sleeps a
# second per line during an unplug storm) and the bridges' CPU with 100
# robots each: from the normal preset's build, which these need (umockdev,
# Cyclone DDS). Printed after the goals' table; not judged by it.
if [[ "BM_FieldFigures" =~ $filter || "$filter" == . ]]; then
  echo "bench: running the field figures and the bridge's" >&2
  "$root/scripts/reconnect-cycles.sh" 0 >"$results/field.txt" 2>&1 ||
    { cat "$results/field.txt" >&2; exit 1; }
  if [[ -x "$root/build/normal/bridge/quibobridge" ]]; then
    /usr/bin/python3 "$root/bench/bridge/bridge-bench.py" "$root/build/normal" \
      >"$results/bridge.txt" 2>&1 || { cat "$results/bridge.txt" >&2; exit 1; }
  fi
fi
report=0
/usr/bin/python3 "$root/scripts/bench-report.py" "$results"/*.json || report=$?
for figures in "$results/field.txt" "$results/bridge.txt"; do
  if [[ -s "$figures" ]]; then
    echo
    cat "$figures"
  fi
done
exit "$report"
