# The services of quibolink-tools (component tools): quibobridge@.service (one
# per base station, the instance being the station's name) and
# quibodash.service, their user (sysusers.d) and their settings folder
# SYSCONFDIR/quibolink (a STATION.conf per station, bus.env, quibodash.env).
# The units name the paths of the tree they are installed into: they are
# written at install time, for the prefix given to cmake --install.
set(QUIBO_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where the systemd units are installed, relative to the prefix")
set(QUIBO_SYSUSERS_DIR lib/sysusers.d CACHE STRING
  "Where the services' user (sysusers.d) is installed, relative to the prefix")

set(quibo_units "")
if(QUIBO_BUILD_BRIDGE)
  list(APPEND quibo_units quibobridge@.service)
endif()
if(QUIBO_BUILD_DASH)
  list(APPEND quibo_units quibodash.service)
endif()
if(NOT quibo_units)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/systemd/quibolink.sysusers DESTINATION ${QUIBO_SYSUSERS_DIR}
  RENAME quibolink.conf COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/systemd/bus.env ${PROJECT_SOURCE_DIR}/systemd/quibodash.env
  DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/quibolink COMPONENT tools)
install(CODE "
set(quibo_units [[${quibo_units}]])
set(quibo_unit_sources [[${PROJECT_SOURCE_DIR}/systemd]])
set(quibo_unit_outputs [[${PROJECT_BINARY_DIR}/systemd]])
set(quibo_unit_dir [[${QUIBO_SYSTEMD_UNIT_DIR}]])
set(quibo_conf_dir [[${CMAKE_INSTALL_SYSCONFDIR}/quibolink]])
set(quibo_bin_dir [[${CMAKE_INSTALL_BINDIR}]])
set(quibo_doc_dir [[${CMAKE_INSTALL_DOCDIR}]])
include([[${CMAKE_CURRENT_LIST_DIR}/install-units.cmake]])
" COMPONENT tools)
