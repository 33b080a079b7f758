#!/usr/bin/env bash
# Smoke run of the Windows console demo under wine on the simulator variant of
# quibolink.dll: --help prints its usage and an unknown option is refused;
# then it starts, prompts for four addresses, draws the status
# screen with the simulated robots' readings, opens the help screen on h and
# ends with status 0 on q. The simulator reads its arena from a scene file and
# writes a picture of the run, so its file reading and writing run on Windows
# too.
#
#   windows/wine-smoke-run.sh PROGRAM.exe SIM_QUIBOLINK.dll [held-key]
#
# With held-key a second session runs the program on the console window, as
# a user does, and checks that a robot stops once the key driving it is
# released (smoke-session.sh).
#
# Each run gets a fresh wine prefix, its own time limit, and ends every
# process of that prefix (wineserver -k): killing wine does not end the
# Windows program.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "$1")
dll=$(realpath "$2")

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quibo-wine.XXXXXX")
export WINEPREFIX="$run_dir/prefix"
# No debugger (a crash would otherwise end with status 0), no Mono or Gecko
# installers, no debug chatter.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

cp "$program" "$run_dir/"
cp "$dll" "$run_dir/quibolink.dll"
printf '11\r\n22\r\n33\r\n44\r\n' >"$run_dir/in.txt"
cp "$here/smoke-scene.txt" "$run_dir/scene.txt"
# Relative to the session's working directory, run_dir.
export QUIBO_SIM_SCENE=scene.txt QUIBO_SIM_SVG=run.svg

# The prefix is made outside X; its wineserver must be gone before the session
# starts, or the session's windows would go to a display-less desktop.
{ timeout 120 wineboot -i && timeout 60 wineserver -w; } >"$run_dir/wineboot.log" 2>&1 ||
  { cat "$run_dir/wineboot.log" >&2; echo "smoke: making the wine prefix failed" >&2; exit 1; }
# The command line, before any session: --help prints the usage with status
# 0, an unknown option is refused with status 2, and neither prompts.
name=$(basename "$program" .exe)
command_line() {
  local want_status=$1 want_out=$2 want_err=$3 status=0
  shift 3
  (cd "$run_dir" && timeout 60 wine "./$name.exe" "$@" </dev/null >cmd-out.txt 2>cmd-err.txt) ||
    status=$?
  timeout 60 wineserver -w || true
  local out err
  out=$(tr -d '\r' <"$run_dir/cmd-out.txt")
  err=$(tr -d '\r' <"$run_dir/cmd-err.txt")
  if [[ $status -ne $want_status || ${out%%$'\n'*} != "$want_out" || $err != *"$want_err"* ||
        $out == *"Insert the robot address"* ]]; then
    echo "smoke: $name.exe $*: status $status (not $want_status); output:" >&2
    head -c 2000 "$run_dir/cmd-out.txt" "$run_dir/cmd-err.txt" >&2
    exit 1
  fi
}
command_line 0 "Usage: $name [--help]" "" --help
command_line 2 "" "$name: unknown option '--bogus'" --bogus
echo "smoke: --help printed the usage (status 0), --bogus was refused (status 2)"
program_errors() {
  [[ -s $run_dir/err.txt ]] || return 0
  echo "smoke: the program's standard error:" >&2
  head -c 2000 "$run_dir/err.txt" >&2
}
# One session of smoke-session.sh in the given mode, from fresh files.
session() {
  rm -f "$run_dir/out.txt" "$run_dir/err.txt" "$run_dir/exit-ok.txt" "$run_dir/run.svg"
  local status=0
  timeout 240 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$here/smoke-session.sh" "$run_dir" "$(basename "$program")" "$1" \
    >"$run_dir/session.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    grep -v -e ':err:ole:' -e 'wine32' -e 'multiarch' -e 'i386' "$run_dir/session.log" >&2 || true
    program_errors
    echo "smoke: the wine session failed (status $status)" >&2
    exit 1
  fi
}
session screens
python3 "$here/check-smoke-output.py" "$run_dir/out.txt" "$run_dir/run.svg" ||
  { program_errors; exit 1; }
if [[ ${3:-} == held-key ]]; then
  session held-key
  echo "smoke: on the console, robot 11 stopped within 0.5 s of Up's release"
fi
