# Install rules: the shared library, its one public header, the simulator
# variant in a folder of its own, a CMake package (quibolink::quibolink,
# quibolink::simulator) and a pkg-config file, the udev rule and the limits
# file, the Wireshark dissector, the Python package, the documentation, the
# license and the examples.
include(CMakePackageConfigHelpers)

set(QUIBO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quibolink)
# The simulator variant has the real library's file name and SONAME, so it
# needs a folder of its own; a program finds it through the library path.
set(QUIBO_SIM_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quibolink/sim)
set(QUIBO_SIM_RUNTIME_INSTALL_DIR ${CMAKE_INSTALL_BINDIR}/quibolink/sim)
set(QUIBO_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
  "Where the udev rule is installed, relative to the prefix")
set(QUIBO_LIMITS_DIR etc/security/limits.d CACHE STRING
  "Where the limits file (real-time priority for plugdev) is installed, relative to the prefix")
# Wireshark's global plugin folder when the prefix is /usr (Debian's
# /usr/lib/<arch>/wireshark/plugins); its Lua plugins load from there.
set(QUIBO_WIRESHARK_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins CACHE STRING
  "Where the Wireshark dissector is installed, relative to the prefix")

install(TARGETS quibolink EXPORT quibolinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET quibolink_sim)
  set_target_properties(quibolink_sim PROPERTIES EXPORT_NAME simulator)
  target_include_directories(quibolink_sim PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # No libquibolink.so link name here: programs link against the real library
  # and pick the simulator at run time.
  install(TARGETS quibolink_sim EXPORT quibolinkTargets
    RUNTIME DESTINATION ${QUIBO_SIM_RUNTIME_INSTALL_DIR}
    LIBRARY DESTINATION ${QUIBO_SIM_INSTALL_DIR} NAMELINK_SKIP
    ARCHIVE DESTINATION ${QUIBO_SIM_INSTALL_DIR})
endif()

install(EXPORT quibolinkTargets
  NAMESPACE quibolink::
  DESTINATION ${QUIBO_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quibolinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quibolinkConfig.cmake
  INSTALL_DESTINATION ${QUIBO_CMAKE_DIR}
  PATH_VARS QUIBO_SIM_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quibolinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/quibolinkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quibolinkConfigVersion.cmake
  DESTINATION ${QUIBO_CMAKE_DIR})

# Paths relative to the .pc file, so that `cmake --install --prefix` anywhere
# gives a working file.
set(QUIBO_PC_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUIBO_PC_TO_PREFIX ${QUIBO_PC_DIR} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH QUIBO_PREFIX_TO_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH QUIBO_PREFIX_TO_INCLUDEDIR ${CMAKE_INSTALL_PREFIX}
  ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" QUIBO_PC_TO_PREFIX "${QUIBO_PC_TO_PREFIX}")
set(QUIBO_PC_SIMLIBDIR "")
if(TARGET quibolink_sim)
  set(QUIBO_PC_SIMLIBDIR "simlibdir=\${libdir}/quibolink/sim\n")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quibolink.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@QUIBO_PC_TO_PREFIX@
libdir=${prefix}/@QUIBO_PREFIX_TO_LIBDIR@
includedir=${prefix}/@QUIBO_PREFIX_TO_INCLUDEDIR@
@QUIBO_PC_SIMLIBDIR@
Name: quibolink
Description: Drives small two-wheeled robots over a USB radio base station
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lquibolink
]])
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quibolink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-quibolink.rules DESTINATION ${QUIBO_UDEV_RULES_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/udev/limits.d/70-quibolink.conf DESTINATION ${QUIBO_LIMITS_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/quibolink.lua
    DESTINATION ${QUIBO_WIRESHARK_PLUGIN_DIR})
  # Runs a program (the demo by default) on the installed simulator variant.
  if(TARGET quibolink_sim)
    file(RELATIVE_PATH QUIBO_BIN_TO_SIMLIB /${CMAKE_INSTALL_BINDIR} /${QUIBO_SIM_INSTALL_DIR})
    configure_file(${PROJECT_SOURCE_DIR}/scripts/quibolink-sim.in
      ${CMAKE_CURRENT_BINARY_DIR}/quibolink-sim @ONLY)
    install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/quibolink-sim DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

# The Python package, told where the install tree keeps the libraries.
set(QUIBO_PYTHON_PACKAGE_DIR ${QUIBO_PYTHON_INSTALL_DIR}/quibolink)
if(WIN32)
  set(QUIBO_PY_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
  set(QUIBO_PY_SIM_DIR ${QUIBO_SIM_RUNTIME_INSTALL_DIR})
else()
  set(QUIBO_PY_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
  set(QUIBO_PY_SIM_DIR ${QUIBO_SIM_INSTALL_DIR})
endif()
file(RELATIVE_PATH QUIBO_PY_TO_LIBRARY /${QUIBO_PYTHON_PACKAGE_DIR} /${QUIBO_PY_LIBRARY_DIR})
set(QUIBO_PY_TO_SIM None)
if(TARGET quibolink_sim)
  file(RELATIVE_PATH QUIBO_PY_TO_SIM /${QUIBO_PYTHON_PACKAGE_DIR} /${QUIBO_PY_SIM_DIR})
  set(QUIBO_PY_TO_SIM "\"${QUIBO_PY_TO_SIM}\"")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python/_install_paths.py @ONLY CONTENT [[
"""Written by cmake --install: the library folders of this install tree,
relative to the package."""
LIBRARY_DIR = "@QUIBO_PY_TO_LIBRARY@"
SIMULATOR_LIBRARY_DIR = @QUIBO_PY_TO_SIM@
]])
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/quibolink/ DESTINATION ${QUIBO_PYTHON_PACKAGE_DIR}
  PATTERN __pycache__ EXCLUDE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_install_paths.py
  DESTINATION ${QUIBO_PYTHON_PACKAGE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python PATTERN __pycache__ EXCLUDE)
# The package's own README, where the README's link finds it.
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/python)

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# docs/ stays a folder, so that the README's links work in the install tree too.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
