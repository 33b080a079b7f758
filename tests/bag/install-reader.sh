#!/usr/bin/env bash
# Installs the independent MCAP reader of quibobag's tests from npm, at the
# versions of its package-lock.json, into DEST beside its scripts; again
# only when the lock file changed. No package's install scripts run.
# Usage: install-reader.sh SOURCE_DIR DEST_DIR
set -euo pipefail

source_dir=$1 dest=$2
mkdir -p "$dest"
cp "$source_dir"/package.json "$source_dir"/package-lock.json "$source_dir"/*.mjs "$dest"/
if [[ -d "$dest/node_modules" ]] && cmp -s "$dest/package-lock.json" "$dest/node_modules/.installed-lock.json"; then
  echo "install-reader: up to date"
  exit 0
fi
cd "$dest"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
cp package-lock.json node_modules/.installed-lock.json
echo "install-reader: installed"
