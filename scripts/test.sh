#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs the packages, then
# builds and runs every test in the normal and ASan+UBSan builds (the
# benchmarks, and the link tests' spinning mode, in the normal one only)
# and the tests of what runs on several threads in the TSan build, then the
# Windows cross build, then the Debian packages (built, lintian, installed);
# warnings are errors in each (the ci- presets). Parallel jobs: all cores, or
# CMAKE_BUILD_PARALLEL_LEVEL when set.
#
# The tests spend much of their time waiting, so the later builds (ASan, TSan,
# the Windows cross build) run meanwhile, one after the other, at the idle
# scheduling priority: they take only the processor time that the tests leave,
# and a test's thread that wakes takes the processor back at once. Each test
# run waits for its build; a build's output is shown when its tests begin.
set -euo pipefail

# The TSan build builds this target and runs the tests with this label: the
# tests of what runs on several threads (cmake/QuiboThreadTests.cmake).
TSAN_TARGET=quibo_thread_tests
TSAN_LABEL=threads
# Seconds one test may take before ctest stops it.
TEST_TIMEOUT=300
PRESETS=(normal asan tsan)

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Tests at once: most of a test's time is a wait (for the link's exchanges,
# a bridge, a browser, a terminal), so twice as many tests as processors keep
# them busy; a test that must have P processors to itself asks ctest for 2P
# slots (PROCESSORS), or to run alone (RUN_SERIAL).
test_jobs=${QUIBO_TEST_JOBS:-$((2 * jobs))}

bash scripts/install-deps.sh </dev/null

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# GCC 12's ThreadSanitizer cannot map its shadow memory when the kernel
# randomizes more than 28 bits of the address space; without randomization it can.
tsan_runner=()
if (( $(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28 )) &&
    setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_runner=(setarch "$(uname -m)" -R)
fi

# The background builds' priority: idle where the system allows it, else the
# lowest nice level.
if chrt --idle 0 true 2>/dev/null; then
  background=(chrt --idle 0)
else
  background=(nice -n 19)
fi

build_preset() {
  local preset=$1
  local build_args=(--preset "ci-$preset" -j "$jobs")
  if [[ "$preset" == tsan ]]; then
    build_args+=(--target "$TSAN_TARGET")
  fi
  echo "=== $preset: configure"
  cmake --preset "ci-$preset" || return 1
  echo "=== $preset: build"
  cmake --build "${build_args[@]}"
}

test_preset() {
  local preset=$1
  local ctest_args=(--preset "ci-$preset" --output-on-failure -j "$test_jobs" --timeout "$TEST_TIMEOUT")
  local runner=()
  if [[ "$preset" == tsan ]]; then
    runner=("${tsan_runner[@]}")
    ctest_args+=(-L "$TSAN_LABEL")
  fi
  echo "=== $preset: test"
  "${runner[@]}" ctest "${ctest_args[@]}" </dev/null
}

steps=("${PRESETS[@]}")
# The Windows cross build joins the suite once its script exists.
[[ -x scripts/build-windows.sh ]] && steps+=(windows)
# The Debian packages: built and checked with lintian in the background,
# then installed and used in a Debian 12 root of their own.
steps+=(debs)

# The background builds: each writes its output to <step>.log and, when it
# has ended, its exit status to <step>.status.
logs=build/ci-logs
rm -rf "$logs"
mkdir -p "$logs"
background_builds() {
  local step status
  for step in "${steps[@]:1}"; do
    started=$SECONDS
    if [[ "$step" == windows ]]; then
      # The build and its checks; the wine runs come last, in the foreground.
      scripts/build-windows.sh -j "$jobs" --werror --no-run
    elif [[ "$step" == debs ]]; then
      scripts/build-debs.sh -j "$jobs" --werror
    else
      build_preset "$step"
    fi >"$logs/$step.log" 2>&1 </dev/null && status=0 || status=$?
    echo "=== $step: build took $((SECONDS - started)) s in the background" >>"$logs/$step.log"
    echo "$status" >"$logs/$step.status"
  done
}
# In a process group of its own, so that it ends with this script; in this
# script's session still: the kernel shares the processors between sessions
# (autogroups) before it looks at priorities, and a session of its own would
# give the builds half of them.
perl -e 'setpgrp(0, 0); exec @ARGV or die "$!\n"' "${background[@]}" bash -c "$(declare -f background_builds build_preset);
  $(declare -p steps jobs logs TSAN_TARGET); background_builds" &
background_group=$!
trap 'kill -- -"$background_group" 2>/dev/null || true' EXIT

# Waits for the background build of a step and shows its output; fails when
# the build failed, or when the background builds ended without its status
# (killed, e.g. for want of memory).
await_build() {
  local step=$1
  until [[ -s "$logs/$step.status" ]]; do
    if ! kill -0 "$background_group" 2>/dev/null && [[ ! -s "$logs/$step.status" ]]; then
      cat "$logs/$step.log" 2>/dev/null || true
      echo "=== $step: the background builds ended before this one did"
      return 1
    fi
    sleep 1
  done
  cat "$logs/$step.log"
  return "$(cat "$logs/$step.status")"
}

failed=()
for step in "${steps[@]}"; do
  started=$SECONDS
  case $step in
    normal) build_preset normal && test_preset normal ;;
    windows)
      await_build windows &&
        { echo "=== windows: wine runs"; scripts/build-windows.sh -j "$jobs" --werror </dev/null; } ;;
    debs)
      await_build debs &&
        { echo "=== debs: installed in a Debian 12 root";
          tests/packages/check-debs.sh build/debs build/debs/test-root </dev/null; } ;;
    *) await_build "$step" && test_preset "$step" ;;
  esac || failed+=("$step")
  echo "=== $step: $((SECONDS - started)) s"
done

if (( ${#failed[@]} > 0 )); then
  echo "test.sh: FAILED: ${failed[*]} (of ${steps[*]})"
  exit 1
fi
echo "test.sh: all passed: ${steps[*]}"
