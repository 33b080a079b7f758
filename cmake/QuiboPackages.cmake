# The Debian packages, made by `cpack -G DEB` (or `cpack --preset debs`) in a
# build configured for them (the preset debs; scripts/build-debs.sh):
#   libquibolink1      the library, the simulator variant, udev rule, limits file
#   libquibolink-dev   header, pkg-config, CMake package, documentation, examples
#   quibolink-tools    the demo, bridge, dashboard and its page, quibolink-sim,
#                      quibobag, the Wireshark dissector, the services
#   python3-quibolink  the Python package
# one per install component (QuiboInstall.cmake). dpkg-shlibdeps finds the
# dependencies on Debian's packages; libquibolink1 declares its SONAME (shlibs)
# and has dpkg run ldconfig (triggers).
option(QUIBO_DEBIAN_PACKAGES
  "Configure for Debian packages: prefix /usr, each package's copyright and changelog" OFF)
if(NOT QUIBO_DEBIAN_PACKAGES)
  return()
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "QUIBO_DEBIAN_PACKAGES needs CMAKE_INSTALL_PREFIX=/usr (the preset debs)")
endif()

set(QUIBO_DEB_MAINTAINER "quibolink maintainers <maintainers@quibolink.invalid>" CACHE STRING
  "The packages' maintainer, as Debian writes it: NAME <EMAIL> (a lab sets its own)")
set(QUIBO_DEB_VERSION ${PROJECT_VERSION})
set(quibo_deb_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(quibo_deb_out ${PROJECT_BINARY_DIR}/debian)
set(quibo_packages runtime=libquibolink1 development=libquibolink-dev tools=quibolink-tools
  python=python3-quibolink)

# The changelog's date: the source's (SOURCE_DATE_EPOCH, else the last
# commit's), so that the same sources make the same packages.
set(quibo_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT quibo_epoch)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE quibo_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(quibo_epoch)
  execute_process(COMMAND date -u -R -d @${quibo_epoch}
    OUTPUT_VARIABLE QUIBO_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  execute_process(COMMAND date -u -R OUTPUT_VARIABLE QUIBO_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# uPlot's license (the dashboard's page), as a copyright file's paragraph.
file(STRINGS ${PROJECT_SOURCE_DIR}/dash/web/vendor/uPlot.LICENSE quibo_uplot_lines)
list(POP_FRONT quibo_uplot_lines)
set(QUIBO_DEB_UPLOT_LICENSE "")
foreach(line IN LISTS quibo_uplot_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND QUIBO_DEB_UPLOT_LICENSE " ${line}\n")
endforeach()
string(REGEX REPLACE "^ \\.\n" "" QUIBO_DEB_UPLOT_LICENSE "${QUIBO_DEB_UPLOT_LICENSE}")
string(REGEX REPLACE "\n$" "" QUIBO_DEB_UPLOT_LICENSE "${QUIBO_DEB_UPLOT_LICENSE}")

configure_file(${quibo_deb_dir}/copyright.in ${quibo_deb_out}/copyright @ONLY)
configure_file(${quibo_deb_dir}/changelog.in ${quibo_deb_out}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -f -k ${quibo_deb_out}/changelog RESULT_VARIABLE quibo_gzip)
if(NOT quibo_gzip EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${quibo_deb_out}/changelog")
endif()

# Each package's own copyright and changelog, and its control files.
set(QUIBO_DEB_LIMITS_FILE ${QUIBO_LIMITS_DIR}/70-quibolink.conf)
set(QUIBO_DEB_CONF_DIR ${CMAKE_INSTALL_SYSCONFDIR}/quibolink)
foreach(entry IN LISTS quibo_packages)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  string(TOUPPER ${component} upper)
  install(FILES ${quibo_deb_out}/copyright ${quibo_deb_out}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(extra "")
  foreach(name shlibs triggers conffiles preinst postinst prerm postrm)
    foreach(source ${quibo_deb_dir}/${package}.${name} ${quibo_deb_dir}/${package}.${name}.in)
      if(EXISTS ${source})
        configure_file(${source} ${quibo_deb_out}/${package}/${name} @ONLY)
        list(APPEND extra ${quibo_deb_out}/${package}/${name})
      endif()
    endforeach()
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${extra})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quibolink)
set(CPACK_PACKAGE_VERSION ${QUIBO_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUIBO_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quibolink)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' libquibolink.so.1 is the one built here (libquibolink1).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(quibo_same "libquibolink1 (= ${QUIBO_DEB_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "drives small two-wheeled robots over a USB radio base station
quibolink drives up to 100 small two-wheeled robots through a USB radio base
station and reads their sensors, with a background thread doing all the radio
traffic, behind a flat C interface.
This package has the shared library, its simulator variant (the same
functions on simulated robots), the udev rule that gives the group plugdev
and the user at the seat access to the base station, and a limits file that
lets plugdev ask for real-time priority.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${quibo_same}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config, cyclonedds-dev, cyclonedds-tools")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "robots over a USB radio base station - development files
quibolink drives up to 100 small two-wheeled robots through a USB radio base
station and reads their sensors.
This package has the header, the pkg-config file and the CMake package
(quibolink::quibolink, quibolink::simulator), the documentation and the
examples, in C and Python, that build against it and run on the simulator.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${quibo_same}, adduser")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "robots over a USB radio base station - programs and services
quibolink drives up to 100 small two-wheeled robots through a USB radio base
station and reads their sensors.
This package has the console demo (quibodemo), quibolink-sim to run a
program on simulated robots, the DDS bridge of a base station (quibobridge,
with the service quibobridge@STATION), the fleet's web page (quibodash, with
its service), quibobag to record the bus to MCAP files, and the Wireshark
dissector of the link's recordings.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${quibo_same}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "robots over a USB radio base station - Python 3 package
quibolink drives up to 100 small two-wheeled robots through a USB radio base
station and reads their sensors.
This package has the Python 3 package quibolink, pure Python over the
library: a Link of robots with checked arguments, every C function, and
its simulator variant.")

include(CPack)
