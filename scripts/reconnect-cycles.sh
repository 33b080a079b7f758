#!/usr/bin/env bash
# Figures of the link in the field, over real libusb on the emulated base
# station (not a test, not in CI): 1000 unplug/replug cycles in a row with no
# leaked thread, file descriptor or device handle, then the exchange rate
# beside a minimal libusb loop written by hand, the lines printed over a 10 s
# absence, the time a stop takes while a read hangs and the heap allocations
# per exchange. Builds the normal preset first.
#
#   scripts/reconnect-cycles.sh [CYCLES]     (default 1000)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cycles=${1:-1000}
[[ "$cycles" =~ ^[0-9]+$ ]] || { echo "reconnect-cycles: CYCLES must be a number" >&2; exit 2; }

cmake --preset normal >/dev/null
cmake --build --preset normal --target quibo_reconnect_cycles quibo_link_field_figures >/dev/null
bench=build/normal/bench
umockdev-wrapper "$bench/quibo_reconnect_cycles" "$cycles"
umockdev-wrapper "$bench/quibo_link_field_figures"
