#!/usr/bin/env bash
# The Windows console build of the demo: cross-compiles quibolink.dll (over a
# cross-built libusb), its simulator variant when sim/ builds for Windows, and
# quibodemo.exe / quibodemo4.exe with mingw-w64; checks what the programs
# import from quibolink.dll; then runs both under wine on the simulator DLL.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default: build/windows)
#
# Installs the packages of windows/packages.list that are missing (as root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/windows}")
mkdir -p "$build"
log() { echo "build-windows: $*"; }

packages=$(sed -e 's/#.*//' "$root/windows/packages.list" | tr -s ' \t' '\n\n' | grep -v '^$')
missing=()
for name in $packages; do
  [[ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)" == "install ok installed" ]] ||
    missing+=("$name")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "build-windows: run as root to install: ${missing[*]}" >&2; exit 1; }
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get -q -y -o DPkg::Lock::Timeout=300 update &&
    apt-get -q -y -o DPkg::Lock::Timeout=300 install --no-install-recommends "${missing[@]}"; } \
    >"$build/apt-install.log" 2>&1 </dev/null ||
    { cat "$build/apt-install.log" >&2; exit 1; }
fi

log "libusb-1.0 for Windows"
"$root/windows/build-libusb.sh" "$build/work" "$build/libusb-mingw"

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DQUIBO_MINGW_PREFIX="$build/libusb-mingw" \
    -DCMAKE_BUILD_TYPE=Release -DQUIBO_WERROR=ON \
    -DQUIBO_BUILD_TESTS=OFF -DQUIBO_BUILD_BENCH=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; return 1; }
}

log "quibolink.dll and the demo"
configure "$build/real" -DQUIBO_BUILD_SIM=OFF -DQUIBO_BUILD_DEMO=ON
cmake --build "$build/real" --target quibolink quibodemo quibodemo4
real_dll="$build/real/lib/quibolink.dll"

log "the simulator variant of quibolink.dll"
sim_dll=
if configure "$build/sim" -DQUIBO_BUILD_SIM=ON -DQUIBO_BUILD_DEMO=OFF &&
    cmake --build "$build/sim" --target quibolink_sim >"$build/sim.build.log" 2>&1; then
  sim_dll=$(find "$build/sim" -name quibolink.dll -path '*sim*' -not -path '*/CMakeFiles/*' | head -n 1)
fi
if [[ -z $sim_dll ]]; then
  grep -E 'error|FAILED' "$build/sim.build.log" 2>/dev/null | head -n 5 || true
  log "the simulator does not build for Windows: the smoke run uses the real quibolink.dll" \
      "(no base station: it reports so and shows zero readings)"
fi

objdump=x86_64-w64-mingw32-objdump
"$root/windows/check-imports.sh" "$objdump" "$build/real/demo/quibodemo.exe" \
  startCommunication stopCommunication setLeftSpeed setRightSpeed setRed setGreen setBlue \
  calibrateSensors getAllProximityFromAll getAllGroundFromAll
"$root/windows/check-imports.sh" "$objdump" "$build/real/demo/quibodemo4.exe" \
  openRobotComm closeRobotComm setRobotAddress setLeftSpeed setRightSpeed setRed setGreen setBlue \
  calibrateSensors getAllProximity4 getAllGround4

for program in quibodemo quibodemo4; do
  log "wine smoke run of $program.exe"
  "$root/windows/wine-smoke-run.sh" "$build/real/demo/$program.exe" "${sim_dll:-$real_dll}"
done
log "done"
