# Tests on emulated USB devices run under umockdev's preload library, which
# redirects /sys, /dev and the device nodes' ioctls into a testbed.
#
#   quibo_add_umockdev_gtest(<target> [TIMEOUT <seconds>] [BOTH_PACING_MODES] [THREADS])
#
# registers a GoogleTest executable with gtest_discover_tests() so that every
# test runs with LD_PRELOAD set (BOTH_PACING_MODES: in both pacing modes, see
# QuiboPacingModes.cmake; THREADS: one of the thread tests, see
# QuiboThreadTests.cmake); listing the tests at build time needs no
# preload. To run such an executable by hand: umockdev-wrapper ./<target>;
# in sanitizer builds use the environment that
# `ctest -R <test> --show-only=json-v1` shows.
#
# Sanitizer builds: GCC links the ASan and TSan runtimes as shared
# libraries, and ASan refuses to start when another preloaded library comes
# before its runtime ("ASan runtime does not come first in initial library
# list"). Disabling that check (verify_asan_link_order=0) would leave
# umockdev's wrappers in front of ASan's interceptors and run umockdev's
# constructors before ASan is initialised, which ASan does not support; so
# the compiler's runtime is preloaded first and umockdev's library second:
# the sanitizer intercepts first and forwards to umockdev, which forwards to
# libc. TSan gets the same order. A compiler that links the runtime
# statically (clang's default) needs nothing in front.
#
# Without umockdev (its pkg-config module or its preload library) nothing
# fails: QUIBO_HAVE_UMOCKDEV is false, QUIBO_UMOCKDEV_MISSING says what is
# missing, and the tests that need it are left out.
#
# TSan also runs with ignore_noninstrumented_modules=1. umockdev serves the
# device node from a worker thread and hands objects to it through GLib's
# main context, whose futex-based locks TSan cannot see; without the flag
# it reports races on GLib's and umockdev's own memory at random (strlen in
# g_strdup, pthread_mutex_lock/destroy called from libumockdev). With it,
# memory touched by interceptors on behalf of uninstrumented libraries is
# not checked, while their locks, fds and joins still order events, and every
# access from instrumented code (the transport, the tests, the emulated
# device's own state) is checked as before.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
set(QUIBO_UMOCKDEV_MODULE umockdev-1.0 CACHE STRING "pkg-config module of umockdev")
mark_as_advanced(QUIBO_UMOCKDEV_MODULE)
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET ${QUIBO_UMOCKDEV_MODULE})
set(QUIBO_HAVE_UMOCKDEV FALSE)
if(NOT UMOCKDEV_FOUND)
  set(QUIBO_UMOCKDEV_MISSING "no pkg-config module ${QUIBO_UMOCKDEV_MODULE} (Debian: libumockdev-dev)")
  return()
endif()
find_library(QUIBO_UMOCKDEV_PRELOAD
  NAMES libumockdev-preload.so.0 umockdev-preload
  HINTS ${UMOCKDEV_LIBDIR})
if(NOT QUIBO_UMOCKDEV_PRELOAD)
  set(QUIBO_UMOCKDEV_MISSING "no libumockdev-preload.so.0 (Debian: umockdev)")
  return()
endif()
set(QUIBO_HAVE_UMOCKDEV TRUE)

set(QUIBO_UMOCKDEV_LD_PRELOAD ${QUIBO_UMOCKDEV_PRELOAD})
if(QUIBO_SANITIZER_RUNTIME)
  set(QUIBO_UMOCKDEV_LD_PRELOAD "${QUIBO_SANITIZER_RUNTIME}:${QUIBO_UMOCKDEV_PRELOAD}")
endif()

include(QuiboPacingModes)
include(QuiboThreadTests)

function(quibo_add_umockdev_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BOTH_PACING_MODES;THREADS" "TIMEOUT" "")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  # One value per property: gtest_discover_tests() flattens list values.
  set(properties ENVIRONMENT "LD_PRELOAD=${QUIBO_UMOCKDEV_LD_PRELOAD}" TIMEOUT ${arg_TIMEOUT})
  if(QUIBO_SANITIZER STREQUAL "thread")
    list(APPEND properties
      ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:ignore_noninstrumented_modules=1")
  endif()
  if(arg_THREADS)
    quibo_thread_test(${target})
    list(APPEND properties LABELS threads)
  endif()
  if(arg_BOTH_PACING_MODES)
    quibo_discover_in_both_pacing_modes(${target} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
  endif()
endfunction()
