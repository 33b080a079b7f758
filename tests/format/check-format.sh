#!/usr/bin/env bash
# Every C and C++ file of the project as .clang-format lays it out: lists
# each file that differs, with the first lines clang-format would change.
# Usage: check-format.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail

clang_format=$1 root=$2
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print | sort)
fi
checked=()
for f in "${files[@]}"; do
  # Third-party files keep their own layout.
  [[ "$f" == */vendor/* ]] || checked+=("$f")
done
# One run for all; the files it complains of are then shown one by one.
mapfile -t differing < <("$clang_format" --dry-run "${checked[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
for f in "${differing[@]}"; do
  echo "not as .clang-format lays it out: $f"
  "$clang_format" "$f" | diff -u "$f" - | sed -n '3,12p' || true
done
if (( ${#differing[@]} > 0 )); then
  echo "${#differing[@]} of ${#checked[@]} files differ; run: clang-format -i FILE"
  exit 1
fi
echo "all ${#checked[@]} files as .clang-format lays them out"
