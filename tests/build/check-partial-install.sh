#!/usr/bin/env bash
# `cmake --install` after a build of only some targets (as scripts/run-demo.sh
# builds the demo alone): it installs what was built, names the programs it
# left out, and fails on nothing. Here in a scratch build of the library alone.
# Usage: check-partial-install.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$1 work=$2
rm -rf -- "$work"
mkdir -p -- "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DQUIBO_BUILD_TESTS=OFF -DQUIBO_BUILD_BENCH=OFF \
  -DQUIBO_BUILD_REFERENCE=OFF -DQUIBO_BUILD_SIM=OFF -DQUIBO_BUILD_BRIDGE=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 2 --target quibolink >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "the install failed after a partial build"; exit 1; }
grep -Fx -- "-- Not built, so not installed: quibodemo, quibodemo4 (\`cmake --build $work/build\` builds them; then install again)" \
  "$work/install.log" || { cat "$work/install.log"; echo "no line naming the programs left out"; exit 1; }
for path in lib/libquibolink.so.1 include/quibolink.h; do
  [[ -e "$work/prefix/$path" ]] || { echo "missing from the install tree: $path"; exit 1; }
done
[[ ! -e "$work/prefix/bin/quibodemo" ]] || { echo "bin/quibodemo installed, but never built"; exit 1; }
echo "a partial build installs what it built and names the rest"
