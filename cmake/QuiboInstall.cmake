# Install rules: the shared library, its one public header, a CMake package
# (quibolink::quibolink) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(QUIBO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quibolink)

install(TARGETS quibolink EXPORT quibolinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quibolinkTargets
  NAMESPACE quibolink::
  DESTINATION ${QUIBO_CMAKE_DIR})

# The library's dependencies are all private to the shared object, so the
# package has nothing to find besides its own target.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/quibolinkConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/quibolinkTargets.cmake\")\n")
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
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quibolink.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@QUIBO_PC_TO_PREFIX@
libdir=${prefix}/@QUIBO_PREFIX_TO_LIBDIR@
includedir=${prefix}/@QUIBO_PREFIX_TO_INCLUDEDIR@

Name: quibolink
Description: Drives small two-wheeled robots over a USB radio base station
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lquibolink
]])
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quibolink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
