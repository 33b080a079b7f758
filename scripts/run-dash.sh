#!/usr/bin/env bash
# Installs the packages, builds, and starts two simulated stations (lab-a with
# robots 101-140, lab-b with 201-240) on this machine's loopback DDS bus, then
# quibodash, and opens its page. Robot 140 never answers, so that the alarms
# have something to show. Arguments go to quibodash (e.g. --allow-commands
# for the stop buttons). Ctrl-C stops all, and so does the end of quibodash.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$PWD/build/normal

bash scripts/install-deps.sh </dev/null
# The configure's lines only when it fails; the build's as they come, so
# that a failing build says why.
mkdir -p build
cmake --preset normal </dev/null >build/run-dash-configure.log 2>&1 ||
  { cat build/run-dash-configure.log >&2; echo "run-dash: cmake --preset normal failed" >&2; exit 1; }
cmake --build --preset normal -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target quibobridge quibolink_sim quibodash </dev/null

# Every process on the loopback interface only, without multicast.
export CYCLONEDDS_URI='<CycloneDDS><Domain><General><Interfaces><NetworkInterface name="lo"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Peers><Peer address="127.0.0.1"/></Peers><ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>'

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait' EXIT
trap 'exit 0' INT TERM
LD_LIBRARY_PATH="$build/sim-lib" QUIBO_SIM_ROBOT_LOSS='140=100' \
  "$build/bridge/quibobridge" --station lab-a --robots 101-140 &
pids+=($!)
LD_LIBRARY_PATH="$build/sim-lib" "$build/bridge/quibobridge" --station lab-b --robots 201-240 &
pids+=($!)
"$build/bin/quibodash" "$@" &
dash=$!
pids+=($dash)

url=http://127.0.0.1:8370/
sleep 1
if ! kill -0 "$dash" 2>/dev/null; then
  echo "run-dash: quibodash did not start" >&2
  exit 1
fi
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && command -v xdg-open >/dev/null; then
  xdg-open "$url" >/dev/null 2>&1 || true
else
  echo "run-dash: open $url in a browser"
fi
# A station may stop (the page shows it gone); the dashboard's end ends all.
wait "$dash"
