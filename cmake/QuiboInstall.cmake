# Install rules: the shared library, its one public header, the simulator
# variant in a folder of its own, a CMake package (quibolink::quibolink,
# quibolink::simulator) and a pkg-config file, the udev rule and the limits
# file, the Wireshark dissector, the services (systemd), the Python package,
# the documentation, the license and the examples. Each rule belongs to the
# component of its Debian package (QuiboPackages.cmake): runtime
# (libquibolink1), development (libquibolink-dev), tools (quibolink-tools),
# python (python3-quibolink).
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
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(TARGET quibolink_sim)
  set_target_properties(quibolink_sim PROPERTIES EXPORT_NAME simulator)
  target_include_directories(quibolink_sim PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # No libquibolink.so link name here: programs link against the real library
  # and pick the simulator at run time.
  install(TARGETS quibolink_sim EXPORT quibolinkTargets
    RUNTIME DESTINATION ${QUIBO_SIM_RUNTIME_INSTALL_DIR} COMPONENT runtime
    LIBRARY DESTINATION ${QUIBO_SIM_INSTALL_DIR} COMPONENT runtime NAMELINK_SKIP
    ARCHIVE DESTINATION ${QUIBO_SIM_INSTALL_DIR} COMPONENT development)
endif()

install(EXPORT quibolinkTargets
  NAMESPACE quibolink::
  DESTINATION ${QUIBO_CMAKE_DIR}
  COMPONENT development)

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
  DESTINATION ${QUIBO_CMAKE_DIR}
  COMPONENT development)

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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quibolink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-quibolink.rules DESTINATION ${QUIBO_UDEV_RULES_DIR}
    COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/udev/limits.d/70-quibolink.conf DESTINATION ${QUIBO_LIMITS_DIR}
    COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/quibolink.lua
    DESTINATION ${QUIBO_WIRESHARK_PLUGIN_DIR} COMPONENT tools)
  # Runs a program (the demo by default) on the installed simulator variant.
  if(TARGET quibolink_sim)
    file(RELATIVE_PATH QUIBO_BIN_TO_SIMLIB /${CMAKE_INSTALL_BINDIR} /${QUIBO_SIM_INSTALL_DIR})
    configure_file(${PROJECT_SOURCE_DIR}/scripts/quibolink-sim.in
      ${CMAKE_CURRENT_BINARY_DIR}/quibolink-sim @ONLY)
    install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/quibolink-sim DESTINATION ${CMAKE_INSTALL_BINDIR}
      COMPONENT tools)
  endif()
  include(QuiboServices)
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
  COMPONENT python PATTERN __pycache__ EXCLUDE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_install_paths.py
  DESTINATION ${QUIBO_PYTHON_PACKAGE_DIR} COMPONENT python)
# The package's own README and its examples, where the README's links find them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/examples
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/python COMPONENT development PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/python
  COMPONENT development)

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
# The documentation keeps the source tree's layout, so that its links work in
# the install tree too: docs/, the examples, and a copy of each other file it
# links to (the header, the udev rule and limits file, the bus's IDL and lab
# configurations, the page's vendor notes). The bus's C library comes along
# with its IDL, so that the installed swarm example builds on its own.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
foreach(linked IN ITEMS
    lib/include/quibolink.h
    udev/70-quibolink.rules udev/limits.d/70-quibolink.conf
    bus/msg/quibolink_bus.idl bus/quibobus-c.cmake bus/src/quibobus.c bus/src/quibobus.h
    bus/config/lab-multicast.xml bus/config/lab-peers.xml bus/config/lab-firewall.nft
    dash/web/vendor/README.txt)
  get_filename_component(folder ${linked} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${linked} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder}
    COMPONENT development)
endforeach()

# What the install tells at its end, outside every package: the programs a
# partial build left out, and whether programs find the library.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  include(QuiboInstallNotes)
endif()
include(QuiboPackages)
