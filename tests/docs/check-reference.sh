#!/usr/bin/env bash
# Generates an API reference and fails on any Doxygen warning, printing it.
# Usage: check-reference.sh DOXYGEN DOXYFILE WARNINGS_LOG
set -euo pipefail

doxygen=$1 doxyfile=$2 log=$3
rm -f -- "$log"
"$doxygen" "$doxyfile"
if [[ -s "$log" ]]; then
  cat -- "$log"
  exit 1
fi
echo "reference built without warnings"
