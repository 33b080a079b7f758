#!/usr/bin/env bash
# The Windows console build of the demo: cross-compiles with mingw-w64, in one
# build folder, quibolink.dll (over a cross-built libusb) in lib/, its
# simulator variant in sim-lib/, and quibodemo.exe / quibodemo4.exe in demo/;
# checks what the DLLs export and what the programs import from quibolink.dll;
# then runs both programs under wine on the simulator DLL.
#
#   scripts/build-windows.sh [-j JOBS] [--werror] [--no-run] [BUILD_DIR]
#
# BUILD_DIR defaults to build/windows; JOBS to CMAKE_BUILD_PARALLEL_LEVEL, else
# the number of cores; --werror makes warnings errors, as CI has them;
# --no-run stops after the checks, before the wine runs.
# Installs the packages of windows/packages.list that are missing (as root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
werror=OFF
run=yes
while [[ $# -gt 0 ]]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --werror) werror=ON; shift ;;
    --no-run) run=no; shift ;;
    -*) echo "build-windows: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "build-windows: -j needs a positive number" >&2; exit 2; }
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
"$root/windows/build-libusb.sh" "$build/work" "$build/libusb-mingw" "$jobs"

cross="$build/cross"
log "quibolink.dll, its simulator variant and the demo"
cmake -S "$root" -B "$cross" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DQUIBO_MINGW_PREFIX="$build/libusb-mingw" \
  -DCMAKE_BUILD_TYPE=Release -DQUIBO_WERROR="$werror" \
  -DQUIBO_BUILD_TESTS=OFF -DQUIBO_BUILD_BENCH=OFF \
  -DQUIBO_BUILD_SIM=ON -DQUIBO_BUILD_DEMO=ON >"$build/cross.configure.log" 2>&1 ||
  { cat "$build/cross.configure.log" >&2; exit 1; }
cmake --build "$cross" -j "$jobs" --target quibolink quibolink_sim quibodemo quibodemo4
real_dll="$cross/lib/quibolink.dll"
sim_dll="$cross/sim-lib/quibolink.dll"

objdump=x86_64-w64-mingw32-objdump
"$root/windows/check-dll-exports.sh" "$objdump" "$root/lib/include/quibolink.h" "$real_dll" "$sim_dll"
"$root/windows/check-imports.sh" "$objdump" "$cross/demo/quibodemo.exe" \
  setPacingMode startCommunication stopCommunication setSpeeds setRed setGreen setBlue \
  calibrateSensors getAllProximityFromAll getAllGroundFromAll resetMessageIsSentFlag messageIsSent
"$root/windows/check-imports.sh" "$objdump" "$cross/demo/quibodemo4.exe" \
  setPacingMode openRobotComm closeRobotComm setRobotAddress setSpeeds setRed setGreen setBlue \
  calibrateSensors getAllProximity4 getAllGround4 resetMessageIsSentFlag messageIsSent

if [[ $run == no ]]; then
  log "done, without the wine runs"
  exit 0
fi

# Both at once: each run has its own wine prefix and X display, and spends
# most of its time waiting (the prefix, the console window, the held keys).
log "wine smoke runs of quibodemo.exe and quibodemo4.exe on the simulator's quibolink.dll"
pids=()
# The held key's release, which does not depend on the library's interface,
# on quibodemo.exe only.
for program in quibodemo quibodemo4; do
  "$root/windows/wine-smoke-run.sh" "$cross/demo/$program.exe" "$sim_dll" \
    $([[ $program == quibodemo ]] && echo held-key) >"$build/smoke-$program.log" 2>&1 &
  pids+=($!)
done
status=0
for i in 0 1; do
  program=$([[ $i -eq 0 ]] && echo quibodemo || echo quibodemo4)
  if wait "${pids[$i]}"; then
    echo "$program.exe: $(cat "$build/smoke-$program.log")"
  else
    echo "$program.exe: wine smoke run failed:" >&2
    cat "$build/smoke-$program.log" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] || exit 1
log "done"
