#!/usr/bin/env bash
# The installed swarm example, built on its own as a user builds it (the
# bus's IDL and C library come from beside it), then started once: a word it
# does not take gives its usage, so the program links and loads.
# Usage: build-swarm-example.sh SWARM_DIR WORK_DIR C_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

swarm=$1 work=$2 cc=$3
read -r -a san_flags <<<"${4:-}"
rm -rf -- "$work"
cmake -S "$swarm" -B "$work" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror ${san_flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${san_flags[*]}" >"$work.configure.log" 2>&1 ||
  { cat "$work.configure.log"; exit 1; }
cmake --build "$work" >"$work.build.log" 2>&1 || { cat "$work.build.log"; exit 1; }
output=$("$work/swarm-controller" --no-such-option 2>&1) && status=0 || status=$?
if [[ $status -ne 2 || "$output" != "usage: swarm-controller "* ]]; then
  echo "swarm-controller --no-such-option: exit status $status, want 2 and the usage:"
  echo "$output"
  exit 1
fi
echo "the installed swarm example builds on its own and starts"
