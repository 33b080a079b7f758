# Runs the tests of a GoogleTest executable in both pacing modes: once as
# they are, once more with the suffix ".low_cpu" and QUIBO_TEST_PACING set to
# low-cpu, which the linked quibo_pacing_from_environment reads (in the
# sanitizer builds, once, in the low-CPU mode).
#
#   quibo_discover_in_both_pacing_modes(<target> [PROPERTIES <name> <value>...])
#
# The properties apply to both runs; each takes one value (see
# quibo_add_umockdev_gtest).
function(quibo_discover_in_both_pacing_modes target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  target_link_libraries(${target} PRIVATE quibo_pacing_from_environment)
  # The sanitizer builds run each test once, in the low-CPU mode: the mode
  # changes only how the thread and the delivery waits wait, the normal
  # build runs every test in both, and a thread that spins would keep a
  # processor from the other tests of a machine that may have two.
  if(QUIBO_SANITIZER)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${arg_PROPERTIES}
      ENVIRONMENT_MODIFICATION "QUIBO_TEST_PACING=set:low-cpu")
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${arg_PROPERTIES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_SUFFIX .low_cpu
    PROPERTIES ${arg_PROPERTIES} ENVIRONMENT_MODIFICATION "QUIBO_TEST_PACING=set:low-cpu")
endfunction()
