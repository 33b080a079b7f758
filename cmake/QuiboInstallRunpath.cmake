# quibo_install_runpath(TARGET...): installed in bin/, each program finds
# libquibolink.so.1 in the tree's own lib folder. As a RUNPATH (not an RPATH)
# it still lets LD_LIBRARY_PATH choose the simulator variant. Where that
# folder is one the linker and loader search anyway (the prefix /usr of a
# Debian package), the programs need none.
function(quibo_install_runpath)
  if(WIN32 OR CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    return()
  endif()
  file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
  endforeach()
endfunction()
