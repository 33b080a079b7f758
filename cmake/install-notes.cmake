# Run at the end of `cmake --install` (QuiboInstallNotes.cmake sets
# quibo_program_files, NAME=FILE;..., quibo_build_dir and quibo_libdir, the
# library's folder relative to the prefix).

set(quibo_missing "")
foreach(entry IN LISTS quibo_program_files)
  string(REGEX MATCH "^([^=]+)=(.*)$" quibo_match "${entry}")
  if(NOT EXISTS "${CMAKE_MATCH_2}")
    list(APPEND quibo_missing ${CMAKE_MATCH_1})
  endif()
endforeach()
if(quibo_missing)
  list(JOIN quibo_missing ", " quibo_names)
  message(STATUS "Not built, so not installed: ${quibo_names} "
    "(`cmake --build ${quibo_build_dir}` builds them; then install again)")
endif()

# A staging tree (DESTDIR, a package's build): the package's own install
# makes the library known where it lands.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

# The loader's folders, as ldconfig lists them ("/usr/local/lib: (from ...)"),
# compared by their real paths: /lib and /usr/lib are one on Debian 12.
set(quibo_lib "${CMAKE_INSTALL_PREFIX}/${quibo_libdir}")
file(REAL_PATH "${quibo_lib}" quibo_lib_real)
find_program(quibo_ldconfig NAMES ldconfig PATHS /sbin /usr/sbin NO_CACHE)
set(quibo_loader_dirs "")
if(quibo_ldconfig)
  execute_process(COMMAND ${quibo_ldconfig} -v -N -X
    OUTPUT_VARIABLE quibo_listing ERROR_QUIET RESULT_VARIABLE quibo_result)
  string(REGEX MATCHALL "(^|\n)/[^:\n]*" quibo_dirs "${quibo_listing}")
  foreach(dir IN LISTS quibo_dirs)
    string(STRIP "${dir}" dir)
    file(REAL_PATH "${dir}" dir)
    list(APPEND quibo_loader_dirs "${dir}")
  endforeach()
endif()

# (No IN_LIST: an install script runs without the project's policies.)
list(FIND quibo_loader_dirs "${quibo_lib_real}" quibo_found)
if(quibo_found EQUAL -1)
  message(STATUS "${quibo_lib} is not one of the loader's folders: a program built against "
    "this tree finds libquibolink.so.1 with LD_LIBRARY_PATH=${quibo_lib} (or when linked with "
    "-Wl,-rpath,${quibo_lib}); the tree's own programs and Python package find it themselves")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE quibo_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT quibo_uid STREQUAL "0")
  message(STATUS "${quibo_lib} is one of the loader's folders: run ldconfig as root, so that "
    "programs find libquibolink.so.1 there")
  return()
endif()
execute_process(COMMAND ${quibo_ldconfig} RESULT_VARIABLE quibo_result)
if(quibo_result EQUAL 0)
  message(STATUS "Ran ldconfig: programs find libquibolink.so.1 in ${quibo_lib}")
else()
  message(WARNING "ldconfig failed (${quibo_result}): programs do not find libquibolink.so.1 "
    "in ${quibo_lib} until it runs")
endif()
