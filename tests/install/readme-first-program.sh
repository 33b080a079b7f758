#!/usr/bin/env bash
# The README's first C program as a user follows it, in the install tree's
# README: saved as first.c, the shell told where the install is, built with
# pkg-config and run as the README runs it, on simulated robots (where robot
# 11 answers, and where it never does) and on the real library without a base
# station, each saying what the README says it says.
# Usage: readme-first-program.sh PREFIX DOCDIR WORK_DIR C_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

prefix=$1 docdir=$2 work=$3 compiler=$4
read -r -a san_flags <<<"${5:-}"
# shellcheck source=readme-snippets.sh
source "$(dirname "${BASH_SOURCE[0]}")/readme-snippets.sh"
readme=$prefix/$docdir/README.md
section="A first C program"
rm -rf -- "$work"
mkdir -p -- "$work"
cd "$work"

readme_snippet "$readme" "$section" c 1 >first.c
environment=$(readme_snippet "$readme" "$section" sh 1)
commands=$(readme_snippet "$readme" "$section" sh 2)
# Nothing of the machine's own: only what the README's line sets.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR "${!QUIBO_SIM_@}" "${!QUIBOLINK_@}"
eval "${environment//PREFIX/$prefix}"
# The README's cc, warnings as errors (and the sanitizer runtime the library needs).
cc() { "$compiler" -std=c11 -Wall -Wextra -Werror -pedantic "${san_flags[@]}" "$@"; }

fail() { echo "readme-first-program: $*" >&2; exit 1; }
# Runs one line of the README's commands; OUT and ERR hold what it printed.
run() {
  local status=0
  eval "$1" >out 2>err || status=$?
  OUT=$(<out) ERR=$(<err)
  [[ $status -eq 0 ]] || fail "'$1' ended with status $status: $OUT $ERR"
}
answered=$'^robot 11: ([0-9]+) reports, front proximity [0-9]+\nstopped$'
expect_answered() {
  [[ "$OUT" =~ $answered ]] || fail "'$1' printed: $OUT"
  ((BASH_REMATCH[1] > 0)) || fail "'$1' counted no report: $OUT"
}
expect_unanswered() {
  [[ "$OUT" == $'robot 11: 0 reports, front proximity 0\ndid not confirm its stop' ]] ||
    fail "'$1' printed: $OUT"
}

runs=0
while IFS= read -r line; do
  case $line in
    cc\ *) run "$line"; [[ -x first ]] || fail "'$line' made no program" ;;
    *quibolink-sim* | *simlibdir*)
      run "$line"
      expect_answered "$line"
      echo "${line%%  *#*}: $(head -1 <<<"$OUT")"
      # On the simulator's arena where only robots with a start pose answer,
      # robot 11 never does.
      QUIBO_SIM_JOIN=off run "$line"
      expect_unanswered "QUIBO_SIM_JOIN=off $line"
      runs=$((runs + 1)) ;;
    ./first*)
      run "$line"
      grep -qx "Could not find/open device" <<<"$ERR" ||
        fail "'$line' without a base station: standard error has no 'Could not find/open device': $ERR"
      expect_unanswered "$line"
      runs=$((runs + 1)) ;;
    *) fail "a command the test does not know: $line" ;;
  esac
done <<<"$commands"
((runs == 3)) || fail "want the program run 3 ways (two simulated, one real), ran $runs"
echo "the README's first program builds with pkg-config and says what the README says"
