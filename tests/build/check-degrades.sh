#!/usr/bin/env bash
# Configures quibolink the ways a user may meet it, in scratch folders:
# inside another project (only the library), and on a machine without
# umockdev or without Cyclone DDS (the tests that need it skipped with the
# reason, not a failed configure).
# Usage: check-degrades.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$1 work=$2
rm -rf -- "$work"
mkdir -p -- "$work"

echo "== add_subdirectory"
cmake -S "$source_dir/tests/build/subproject" -B "$work/subproject" -G Ninja \
  -DQUIBOLINK_SOURCE_DIR="$source_dir" >"$work/subproject.log" 2>&1 ||
  { cat "$work/subproject.log"; exit 1; }
grep -- "quibolink as a subproject: the library alone" "$work/subproject.log"

echo "== without umockdev"
cmake -S "$source_dir" -B "$work/no-umockdev" -G Ninja -DQUIBO_UMOCKDEV_MODULE=umockdev-absent \
  -DQUIBO_BUILD_BENCH=OFF >"$work/no-umockdev.log" 2>&1 ||
  { cat "$work/no-umockdev.log"; exit 1; }
grep -- "Tests on the emulated USB base station skipped: no pkg-config module umockdev-absent" \
  "$work/no-umockdev.log"
listed=$(ctest --test-dir "$work/no-umockdev" -N)
grep -q "usb.skipped_without_umockdev" <<<"$listed" ||
  { echo "no skip notice among the tests:"; echo "$listed"; exit 1; }

echo "== without Cyclone DDS"
cmake -S "$source_dir" -B "$work/no-cyclonedds" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_CycloneDDS=ON \
  -DQUIBO_BUILD_BENCH=OFF >"$work/no-cyclonedds.log" 2>&1 ||
  { cat "$work/no-cyclonedds.log"; exit 1; }
grep -- "quibobridge and its tests skipped: no Cyclone DDS" "$work/no-cyclonedds.log"
listed=$(ctest --test-dir "$work/no-cyclonedds" -N)
grep -q "bridge.skipped_without_cyclonedds" <<<"$listed" ||
  { echo "no skip notice among the tests:"; echo "$listed"; exit 1; }
