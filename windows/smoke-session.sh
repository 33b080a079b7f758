#!/usr/bin/env bash
# One wine session of the Windows demo, run inside xvfb-run by
# wine-smoke-run.sh: keys reach GetKeyState only as X key events to the
# focused console window, each held for 300 ms.
#
#   windows/smoke-session.sh RUN_DIR PROGRAM.exe [held-key]
#
# RUN_DIR holds the program, quibolink.dll and in.txt (the four addresses);
# the session leaves out.txt (everything the program wrote), err.txt (its
# standard error) and, when the program exited with status 0, exit-ok.txt.
# With held-key the program writes to the console window instead, as a user
# runs it, and the session holds Up and releases it: robot 11 must stop
# within 0.5 s, as the simulator's picture (run.svg) shows.
set -euo pipefail

run_dir=$1
program=$2
mode=${3:-screens}
cd "$run_dir"

# Polls for a condition for up to the given seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
console_window() { window=$(xdotool search --name 'cmd\.exe' 2>/dev/null | head -n 1) && [[ -n $window ]]; }
output_has() { grep -qF "$1" out.txt 2>/dev/null; }
# The main loop is running steadily once the status screen has been drawn a
# few times.
status_redrawn() { (($(grep -cF 'RECEPTION ROBOT0' out.txt 2>/dev/null || true) >= $1)); }
# Keys go to the window that has the input focus: give it to the console and
# check that it took it (on a cold prefix the console may still be settling).
focus_console() {
  xdotool windowfocus --sync "$window" 2>/dev/null || return 1
  [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]
}
# The help screen is redrawn on every pass of its wait, the status screen on
# every pass of the main loop: the end of the output tells which is open.
help_is_open() { tail -c 200 out.txt | grep -qF 'q: quit'; }
hold_key() {
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
}

# The wheels of robot 11 in the simulator's picture, "LEFT RIGHT".
wheels_of_11() {
  sed -n 's/.*data-address="11" data-left="\([-0-9]*\)" data-right="\([-0-9]*\)".*/\1 \2/p' \
    run.svg 2>/dev/null
}
driving() { read -r left right <<<"$(wheels_of_11)" && ((left > 0 && right > 0)); }
picture_after() { [[ -f run.svg ]] && (($(date -r run.svg +%s%N) > $1)); }
# Ends the program with q (h if the help screen is up).
quit() {
  local deadline=$((SECONDS + 30))
  until [[ -f exit-ok.txt ]]; do
    focus_console || true
    ((SECONDS < deadline)) || { echo "smoke: q did not end the program with status 0" >&2; exit 1; }
    if [[ $mode != held-key ]] && help_is_open; then hold_key h; else hold_key q; fi
    wait_for 1 test -f exit-ok.txt || true
  done
}

if [[ $mode == held-key ]]; then
  wineconsole cmd /c "$program < in.txt 2> err.txt && echo ok> exit-ok.txt" &
  window=
  wait_for 60 console_window || { echo "smoke: no console window appeared" >&2; exit 1; }
  wait_for 30 test -f run.svg || { echo "smoke: the link did not start" >&2; exit 1; }
  # The keypad's + raises the speed, then Up is held until the picture shows
  # robot 11 driving, and released; a slow first start of wine may miss a
  # key, so both are held again until it drives.
  press_and_drive() {
    wait_for 10 focus_console || true
    hold_key KP_Add
    xdotool keydown Up
    wait_for 3 driving
  }
  deadline=$((SECONDS + 60))
  until press_and_drive; do
    xdotool keyup Up
    ((SECONDS < deadline)) || { echo "smoke: with + and Up held robot 11 never drove" >&2; exit 1; }
  done
  xdotool keyup Up
  released=$(date +%s%N)
  wait_for 10 picture_after $((released + 500000000)) ||
    { echo "smoke: no picture after Up was released" >&2; exit 1; }
  [[ $(wheels_of_11) == "0 0" ]] ||
    { echo "smoke: robot 11 at wheels $(wheels_of_11) 0.5 s after Up was released" >&2; exit 1; }
  quit
  exit 0
fi

wineconsole cmd /c "$program < in.txt > out.txt 2> err.txt && echo ok> exit-ok.txt" &
window=
wait_for 60 console_window || { echo "smoke: no console window appeared" >&2; exit 1; }
wait_for 30 output_has 'RECEPTION ROBOT0' || { echo "smoke: no status screen" >&2; exit 1; }
wait_for 30 status_redrawn 3 || { echo "smoke: the status screen is not redrawn" >&2; exit 1; }
# h is held again, with the focus checked each time, until the help screen
# opens or the bound passes; a slow first start of wine may miss one.
deadline=$((SECONDS + 60))
until output_has '*** HELP ***'; do
  ((SECONDS < deadline)) || { echo "smoke: h did not open the help screen" >&2; exit 1; }
  wait_for 10 focus_console || true
  hold_key h
  wait_for 5 output_has '*** HELP ***' || true
done
# The help screen closes only on h, and a held h may open it again: press h
# while it is open, q once the status screen is back.
quit
