# quibobus for programs in C: the bus's types compiled by idlc at build time,
# and the code that gives each topic its QoS. Included by bus/CMakeLists.txt,
# and by the swarm example when it is built on its own from the installed
# copy (needs Cyclone DDS's CMake package, found before).
idlc_generate(TARGET quibobus_types
  FILES ${CMAKE_CURRENT_LIST_DIR}/msg/quibolink_bus.idl
  DEFAULT_EXTENSIBILITY final)
# The generated C is compiled here once; users get its header from here.
add_library(quibobus STATIC ${CMAKE_CURRENT_LIST_DIR}/src/quibobus.c)
target_include_directories(quibobus PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(quibobus PRIVATE quibobus_types PUBLIC CycloneDDS::ddsc)
