# The API reference from the public header with Doxygen (Debian: doxygen):
# `cmake --build <build> --target quibolink_reference`, into <build>/reference.
# quibo_doxyfile(<input> <output dir> <Doxyfile>) writes a Doxyfile for
# another header, for the tests of the warnings check.
find_program(QUIBO_DOXYGEN doxygen)

function(quibo_doxyfile input output doxyfile)
  set(QUIBO_DOXYGEN_INPUT ${input})
  set(QUIBO_DOXYGEN_OUTPUT ${output})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${doxyfile} @ONLY)
endfunction()

if(NOT QUIBO_DOXYGEN)
  message(STATUS "No doxygen: no API reference target (Debian: doxygen)")
  return()
endif()
set(QUIBO_REFERENCE_DOXYFILE ${PROJECT_BINARY_DIR}/reference/Doxyfile)
quibo_doxyfile(${PROJECT_SOURCE_DIR}/lib/include/quibolink.h ${PROJECT_BINARY_DIR}/reference
  ${QUIBO_REFERENCE_DOXYFILE})
add_custom_target(quibolink_reference
  COMMAND ${QUIBO_DOXYGEN} ${QUIBO_REFERENCE_DOXYFILE}
  COMMAND ${CMAKE_COMMAND} -E cat ${PROJECT_BINARY_DIR}/reference/warnings.log
  COMMENT "API reference in ${PROJECT_BINARY_DIR}/reference/html"
  VERBATIM)
