# The Python package: where it is installed, and the interpreter its tests
# run with. Debian's /usr/bin/python3 comes first, so that another python3
# early on the PATH (a virtual environment, a toolchain's own) changes nothing.
#
#   QUIBO_PYTHON               the interpreter, empty if there is none
#   QUIBO_PYTHON_INSTALL_DIR   site-packages folder, relative to the prefix
#   QUIBO_HAVE_PYTEST          whether the interpreter has pytest
#   QUIBO_HAVE_MYPY            whether it has mypy

if(EXISTS /usr/bin/python3 AND NOT CMAKE_CROSSCOMPILING)
  set(_quibo_python_default /usr/bin/python3)
else()
  find_program(_quibo_python_default NAMES python3 NO_CACHE)
endif()
set(QUIBO_PYTHON "${_quibo_python_default}" CACHE FILEPATH "Python interpreter of the package's tests")

set(_quibo_site_default lib/site-packages)
if(WIN32)
  # The layout of a Windows Python prefix.
  set(_quibo_site_default Lib/site-packages)
elseif(QUIBO_PYTHON)
  # lib/pythonX.Y/ and the folder name of the interpreter's own scheme:
  # dist-packages on Debian, which puts /usr/local/lib/pythonX.Y/dist-packages
  # on sys.path, site-packages elsewhere.
  execute_process(
    COMMAND ${QUIBO_PYTHON} -c [[
import os, sys, sysconfig
print("lib/python%d.%d/%s" % (sys.version_info[0], sys.version_info[1],
                              os.path.basename(sysconfig.get_path("purelib"))))]]
    OUTPUT_VARIABLE _quibo_site OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _quibo_site_result)
  if(_quibo_site_result EQUAL 0 AND _quibo_site)
    set(_quibo_site_default ${_quibo_site})
  endif()
endif()
set(QUIBO_PYTHON_INSTALL_DIR ${_quibo_site_default} CACHE STRING
  "Where the Python package quibolink is installed, relative to the prefix")

foreach(_quibo_module pytest mypy)
  string(TOUPPER ${_quibo_module} _quibo_upper)
  set(QUIBO_HAVE_${_quibo_upper} FALSE)
  if(QUIBO_PYTHON)
    execute_process(COMMAND ${QUIBO_PYTHON} -c "import ${_quibo_module}"
      RESULT_VARIABLE _quibo_module_result OUTPUT_QUIET ERROR_QUIET)
    if(_quibo_module_result EQUAL 0)
      set(QUIBO_HAVE_${_quibo_upper} TRUE)
    endif()
  endif()
endforeach()

# Environment of a test that runs the interpreter on a library built here: no
# byte code written into the sources, and in sanitizer builds the sanitizer's
# runtime preloaded (the interpreter itself is not built with it). Python does
# not free all its memory at exit, so LeakSanitizer stays off there; the C
# tests check the library for leaks.
function(quibo_python_test_environment test)
  set(environment PYTHONDONTWRITEBYTECODE=1 ${ARGN})
  if(QUIBO_SANITIZER_RUNTIME)
    list(APPEND environment "LD_PRELOAD=${QUIBO_SANITIZER_RUNTIME}")
  endif()
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
  if(QUIBO_SANITIZER STREQUAL "address")
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
endfunction()
