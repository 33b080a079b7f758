#!/usr/bin/env bash
# The installed systemd units, as systemd reads them without running:
# `systemd-analyze verify` finds nothing to say (a template as an instance,
# quibobridge@lab-a), and `systemd-analyze security` rates each one's
# exposure at most MAX_EXPOSURE (tenths: 20 is 2.0, "OK").
# Usage: check-units.sh UNIT_DIR WORK_DIR MAX_EXPOSURE UNIT...
set -euo pipefail

unit_dir=$1 work=$2 max_exposure=$3
shift 3
rm -rf -- "$work"
mkdir -p -- "$work"
status=0
for unit in "$@"; do
  cp -- "$unit_dir/$unit" "$work/$unit"
  name=$unit
  if [[ "$unit" == *@.service ]]; then
    name=${unit%@.service}@lab-a.service
    ln -s -- "$unit" "$work/$name"
  fi
  if ! said=$(systemd-analyze verify "$work/$name" 2>&1) || [[ -n "$said" ]]; then
    echo "systemd-analyze verify $name:"
    echo "$said"
    status=1
  fi
  if ! rating=$(systemd-analyze security --offline=true --threshold="$max_exposure" \
      "$work/$name" 2>&1); then
    echo "$rating"
    echo "systemd-analyze security $name: exposure above $max_exposure tenths"
    status=1
  fi
  grep -- "Overall exposure level" <<<"$rating" || true
done
[[ $status -eq 0 ]] && echo "$# units verified"
exit $status
