# quibo_install_programs(TARGET...): installs programs into bin/, in the
# install component "tools" (the package quibolink-tools). Each one is
# optional: a build that made only some of them (scripts/run-demo.sh builds the
# demo alone) still installs, and the install names the ones it left out
# (QuiboInstall.cmake).
function(quibo_install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools OPTIONAL)
  set_property(GLOBAL APPEND PROPERTY QUIBO_INSTALLED_PROGRAMS ${ARGN})
endfunction()
