# What `cmake --install` tells at its end, outside every component (so in no
# package; cmake/install-notes.cmake does it): the programs that the build
# did not make, which the install left out (scripts/run-demo.sh builds the
# demo alone), and whether programs built against the tree find
# libquibolink.so.1: ldconfig is run where its folder is one of the loader's
# and the install runs as root.
get_property(quibo_programs GLOBAL PROPERTY QUIBO_INSTALLED_PROGRAMS)
set(quibo_program_files "")
foreach(program IN LISTS quibo_programs)
  list(APPEND quibo_program_files "${program}=$<TARGET_FILE:${program}>")
endforeach()
install(CODE "
set(quibo_program_files [[${quibo_program_files}]])
set(quibo_build_dir [[${PROJECT_BINARY_DIR}]])
set(quibo_libdir [[${CMAKE_INSTALL_LIBDIR}]])
include([[${CMAKE_CURRENT_LIST_DIR}/install-notes.cmake]])
")
