# The tests of what runs on more than one thread (the communication thread,
# several callers, the transport's cancel, the bridge) carry the ctest label
# "threads", and their programs are registered here:
#
#   quibo_thread_test(<target>)
#
# so that the target quibo_thread_tests builds just them. The ThreadSanitizer
# build builds that target and runs that label.
if(NOT TARGET quibo_thread_tests)
  add_custom_target(quibo_thread_tests)
endif()

function(quibo_thread_test target)
  add_dependencies(quibo_thread_tests ${target})
endfunction()
