# Warnings and sanitizers, applied per target with quibo_target_defaults().
set(QUIBO_SANITIZER "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread")
set_property(CACHE QUIBO_SANITIZER PROPERTY STRINGS "" address thread)
option(QUIBO_WERROR "Treat warnings as errors" OFF)

set(QUIBO_SANITIZER_FLAGS "")
if(QUIBO_SANITIZER STREQUAL "address")
  set(QUIBO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(QUIBO_SANITIZER STREQUAL "thread")
  set(QUIBO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT QUIBO_SANITIZER STREQUAL "")
  message(FATAL_ERROR "QUIBO_SANITIZER must be empty, address or thread")
endif()

# The shared sanitizer runtime of the compiler (GCC links it dynamically), for
# programs that are not built here but load a sanitized library: preloaded,
# it comes first, as the sanitizer needs. Empty without a sanitizer, or when
# the compiler links its runtime statically (a bare name comes back).
set(QUIBO_SANITIZER_RUNTIME "")
if(QUIBO_SANITIZER)
  if(QUIBO_SANITIZER STREQUAL "address")
    set(_quibo_runtime_name libasan.so)
  else()
    set(_quibo_runtime_name libtsan.so)
  endif()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_quibo_runtime_name}
    OUTPUT_VARIABLE _quibo_runtime_path
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _quibo_runtime_result)
  if(_quibo_runtime_result EQUAL 0 AND IS_ABSOLUTE "${_quibo_runtime_path}"
     AND EXISTS "${_quibo_runtime_path}")
    get_filename_component(QUIBO_SANITIZER_RUNTIME "${_quibo_runtime_path}" REALPATH)
  endif()
endif()

# lld links the programs of this build (the test programs above all) in a
# fraction of GNU ld's time; GNU ld where the compiler cannot use lld, for
# another system, or inside another project, whose linker is its own choice.
if(PROJECT_IS_TOP_LEVEL AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QUIBO_HAVE_LLD)
  if(QUIBO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

function(quibo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow ${QUIBO_SANITIZER_FLAGS})
  if(QUIBO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUIBO_SANITIZER_FLAGS)
    target_link_options(${target} PRIVATE ${QUIBO_SANITIZER_FLAGS})
  endif()
endfunction()
