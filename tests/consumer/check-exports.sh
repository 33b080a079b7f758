#!/usr/bin/env bash
# Checks that a shared library exports exactly the functions its public header
# declares with QUIBOLINK_API: no declared function missing, no internal
# function or module variable leaking out.
# Usage: check-exports.sh LIBRARY HEADER [NM]
set -euo pipefail

library=$1 header=$2 nm=${3:-nm}

declared=$(sed -n -E \
  's/^[[:space:]]*QUIBOLINK_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(.*/\1/p' \
  "$header" | sort -u)
if [[ -z "$declared" ]]; then
  echo "no QUIBOLINK_API declarations found in $header"
  exit 1
fi

# Strong global code and data symbols. Weak ones (W, V, u) are the C++ runtime's
# template instances and inline statics, which ELF merges across objects. The
# linker's markers and AddressSanitizer's twin of each exported variable are not
# ours either (the variable itself still counts).
exported=$("$nm" -D --defined-only "$library" |
  awk '$2 ~ /^[TDBR]$/ && $3 !~ /^(_init|_fini|_edata|_end|__bss_start|__odr_asan[._].*)$/ {
         print $3
       }' | sort -u)

status=0
while IFS= read -r name; do
  [[ -n "$name" ]] && { echo "missing export: $name"; status=1; }
done < <(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
while IFS= read -r name; do
  [[ -n "$name" ]] && { echo "unexpected export: $name"; status=1; }
done < <(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))

if [[ $status -eq 0 ]]; then
  echo "$(wc -l <<<"$declared") exports match $header"
fi
exit $status
