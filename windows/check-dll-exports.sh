#!/usr/bin/env bash
# Checks that each Windows DLL exports exactly the functions the public header
# declares with QUIBOLINK_API: the simulator variant must be a drop-in for the
# real quibolink.dll, and neither may leak an internal function.
#
#   windows/check-dll-exports.sh OBJDUMP HEADER DLL...
set -euo pipefail

objdump=$1
header=$2
shift 2

declared=$(sed -n -E \
  's/^[[:space:]]*QUIBOLINK_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(.*/\1/p' \
  "$header" | sort -u)
[[ -n $declared ]] || { echo "no QUIBOLINK_API declarations found in $header" >&2; exit 1; }

status=0
for dll in "$@"; do
  # The export table's names: "[   N] name" lines after "[Ordinal/Name Pointer] Table".
  exported=$("$objdump" -p "$dll" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^[ \t]*$/ { table = 0 }
    table && $1 == "[" { print $3; next }
    table && $1 ~ /^\[[0-9]+\]$/ { print $2 }
  ' | sort -u)
  if [[ "$exported" != "$declared" ]]; then
    echo "$dll: exports differ from $header (< declared, > exported):" >&2
    diff <(echo "$declared") <(echo "$exported") >&2 || true
    status=1
  else
    echo "$dll: exports exactly the $(wc -l <<<"$declared") functions of $(basename "$header")"
  fi
done
exit $status
