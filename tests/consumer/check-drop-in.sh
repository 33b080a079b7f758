#!/usr/bin/env bash
# Checks that a second build of the library can stand in for the first through
# LD_LIBRARY_PATH: same SONAME, and a file of that name beside it. Otherwise the
# loader quietly falls back to the first library.
# Usage: check-drop-in.sh LIBRARY STAND_IN [READELF]
set -euo pipefail

library=$1 stand_in=$2 readelf=${3:-readelf}

soname_of() {
  "$readelf" -d "$1" | sed -n -E 's/.*\(SONAME\).*\[(.*)\].*/\1/p'
}

want=$(soname_of "$library")
got=$(soname_of "$stand_in")
if [[ -z "$want" ]]; then
  echo "$library has no SONAME"
  exit 1
fi
if [[ "$got" != "$want" ]]; then
  echo "SONAME of $stand_in is '$got', programs ask for '$want'"
  exit 1
fi
if [[ ! -e "$(dirname "$stand_in")/$want" ]]; then
  echo "no $want beside $stand_in for the loader to find"
  exit 1
fi
echo "$stand_in stands in as $want"
