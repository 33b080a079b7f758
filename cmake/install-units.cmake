# Run by cmake --install (QuiboServices.cmake): writes the systemd units with
# the paths of the tree they go into, for the prefix of this install. Given
# quibo_units, quibo_unit_sources (their .in files), quibo_unit_outputs, and
# the folders quibo_unit_dir, quibo_conf_dir, quibo_bin_dir, quibo_doc_dir,
# relative to the prefix or (the packages' /etc) absolute.
foreach(folder conf bin doc)
  set(path "${quibo_${folder}_dir}")
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  string(TOUPPER ${folder} upper)
  set(QUIBO_${upper}_DIR "${path}")
endforeach()
foreach(unit IN LISTS quibo_units)
  configure_file("${quibo_unit_sources}/${unit}.in" "${quibo_unit_outputs}/${unit}" @ONLY)
  file(INSTALL "${quibo_unit_outputs}/${unit}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${quibo_unit_dir}")
endforeach()
