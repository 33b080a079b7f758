#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs the packages, then
# builds and runs every test in the normal and ASan+UBSan builds (the
# benchmarks, and the link tests' second pacing mode, in the normal one only)
# and the tests of what runs on several threads in the TSan build, then the
# Windows cross build;
# warnings are errors in each (the ci- presets). Parallel jobs: all cores, or
# CMAKE_BUILD_PARALLEL_LEVEL when set.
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

run_preset() {
  local preset=$1
  local ctest_args=(--preset "ci-$preset" --output-on-failure -j "$jobs" --timeout "$TEST_TIMEOUT")
  local build_args=(--preset "ci-$preset" -j "$jobs")
  local runner=()
  if [[ "$preset" == tsan ]]; then
    runner=("${tsan_runner[@]}")
    build_args+=(--target "$TSAN_TARGET")
    ctest_args+=(-L "$TSAN_LABEL")
  fi
  echo "=== $preset: configure"
  cmake --preset "ci-$preset" || return 1
  echo "=== $preset: build"
  cmake --build "${build_args[@]}" || return 1
  echo "=== $preset: test"
  "${runner[@]}" ctest "${ctest_args[@]}" </dev/null || return 1
}

steps=("${PRESETS[@]}")
# The Windows cross build joins the suite once its script exists.
[[ -x scripts/build-windows.sh ]] && steps+=(windows)

failed=()
for step in "${steps[@]}"; do
  started=$SECONDS
  if [[ "$step" == windows ]]; then
    echo "=== windows: cross build"
    scripts/build-windows.sh -j "$jobs" --werror </dev/null || failed+=("$step")
  else
    run_preset "$step" || failed+=("$step")
  fi
  echo "=== $step: $((SECONDS - started)) s"
done

if (( ${#failed[@]} > 0 )); then
  echo "test.sh: FAILED: ${failed[*]} (of ${steps[*]})"
  exit 1
fi
echo "test.sh: all passed: ${steps[*]}"
