#!/usr/bin/env bash
# The installed examples, as a user builds them: with CMake (find_package)
# and their own tests, which run them on the simulator the package names; and
# with pkg-config, run on the simulator folder pkg-config names, for the case
# of a robot that never answers.
# Usage: run-examples.sh PREFIX EXAMPLES_DIR WORK_DIR LIBDIR C_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

prefix=$1 examples=$2 work=$3 libdir=$4 cc=$5
read -r -a san_flags <<<"${6:-}"
flags=(-Wall -Wextra -Werror -pedantic "${san_flags[@]}")
rm -rf -- "$work"
mkdir -p -- "$work"

echo "== CMake package"
cmake -S "$examples" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${san_flags[*]}" \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
ctest --test-dir "$work/cmake" -j 4 --output-on-failure --no-tests=error

echo "== pkg-config"
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
read -r -a pc_cflags <<<"$(pkg-config --cflags quibolink)"
read -r -a pc_libs <<<"$(pkg-config --libs quibolink)"
for source in "$examples"/*.c; do
  "$cc" -std=c11 "${flags[@]}" "${pc_cflags[@]}" "$source" \
    -o "$work/$(basename "$source" .c)" "${pc_libs[@]}"
done
output=$(LD_LIBRARY_PATH=$(pkg-config --variable=simlibdir quibolink) \
  QUIBO_SIM_SCENE="$examples/scenes/robots-11-22-33.txt" \
  "$work/command-each" 11 22 33 44) && status=0 || status=$?
echo "$output"
expect() {
  grep -Eqx -- "$1" <<<"$output" || { echo "command-each: no line matching '$1'"; exit 1; }
}
[[ $status -eq 1 ]] || { echo "command-each: exit status $status, want 1"; exit 1; }
expect "quibolink [0-9.]+ \(simulated robots\); one command to each of 4 robots"
expect "robot (11|22|33): delivered \(try [1-3]\)"
expect "robot 44: not delivered after 3 tries of 300 ms"
expect "3 of 4 robots have their command"

echo "== command lines"
# A word where a number belongs is refused before any robot is driven.
export LD_LIBRARY_PATH=$(pkg-config --variable=simlibdir quibolink)
for run in "drive-to-wall north" "follow-line --verbose" "follow-line 3001 ten" "census 100 x" \
           "command-each 11 twenty-two" "drive-to-wall 3001 3002"; do
  read -r -a words <<<"$run"
  refused=$("$work/${words[0]}" "${words[@]:1}" 2>&1) && status=0 || status=$?
  if [[ $status -ne 2 || "$refused" != *"usage: ${words[0]} "* || "$refused" == *quibolink* ]]; then
    echo "$run: exit status $status, want 2 and the usage only:"
    echo "$refused"
    exit 1
  fi
done
for example in drive-to-wall follow-line census command-each; do
  help=$("$work/$example" --help) ||
    { echo "$example --help: exit status $?"; exit 1; }
  [[ "$help" == "usage: $example "* ]] || { echo "$example --help: $help"; exit 1; }
done
echo "each example refuses a word for a number and answers --help"
