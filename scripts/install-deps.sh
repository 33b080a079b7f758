#!/usr/bin/env bash
# Installs the Debian packages named in scripts/deps/*.list (one per line, # comments).
# Safe to run again: with everything present it changes nothing and needs no network.
set -euo pipefail

deps_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/deps"
export DEBIAN_FRONTEND=noninteractive

packages=()
while IFS= read -r name; do
  # Names go to apt-get as arguments; still refuse anything that is not a package name.
  if [[ ! "$name" =~ ^[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?$ ]]; then
    echo "install-deps: not a package name in $deps_dir: '$name'" >&2
    exit 1
  fi
  packages+=("$name")
done < <(sed -e 's/#.*//' "$deps_dir"/*.list | tr -s ' \t' '\n\n' | grep -v '^$' | sort -u)

missing=()
for name in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$name")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    sudo=(sudo -E)
  else
    echo "install-deps: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt=("${sudo[@]}" apt-get -q -y -o DPkg::Lock::Timeout=300)
if ! { "${apt[@]}" update && "${apt[@]}" install --no-install-recommends "${missing[@]}"; } \
    >"$log" 2>&1 </dev/null; then
  cat "$log" >&2
  echo "install-deps: apt-get failed" >&2
  exit 1
fi
