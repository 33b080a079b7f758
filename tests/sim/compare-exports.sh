#!/usr/bin/env bash
# Checks that two builds of libquibolink export the same dynamic symbols, of
# the same kinds, and carry the same SONAME: the simulator variant must be a
# drop-in for the real library.
# Usage: compare-exports.sh REAL_LIBRARY SIM_LIBRARY [NM] [OBJDUMP]
set -euo pipefail

real=$1 sim=$2 nm=${3:-nm} objdump=${4:-objdump}

symbols() {
  "$nm" -D --defined-only "$1" |
    awk '$3 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ { print $2, $3 }' | sort -u
}
soname() { "$objdump" -p "$1" | awk '$1 == "SONAME" { print $2 }'; }

status=0
if ! diff <(symbols "$real") <(symbols "$sim"); then
  echo "exports differ (< real, > simulator)"
  status=1
fi
if [[ "$(soname "$real")" != "$(soname "$sim")" ]]; then
  echo "SONAME differs: $(soname "$real") vs $(soname "$sim")"
  status=1
fi
[[ $status -eq 0 ]] && echo "$(symbols "$sim" | wc -l) exports and SONAME $(soname "$sim") match"
exit $status
