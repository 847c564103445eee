# Tools for trying the plugin without Touch Portal or X-Plane: brenlow-sim (a
# simulated aircraft) and brenlow-host (a fake Touch Portal that runs scripts),
# their tests, and the demo (scripts/demo) as the end-to-end test of the chain.
# They are built on the test fakes, so they come with BRENLOW_BUILD_TESTS.
if(NOT TARGET brenlow_testing)
  return()
endif()

add_library(brenlow_tools STATIC
  src/testing/host_script.cc
  src/testing/sim_aircraft.cc
)
target_compile_options(brenlow_tools PRIVATE ${BRENLOW_WARNINGS})
target_link_libraries(brenlow_tools PUBLIC brenlow_testing)

add_executable(brenlow-sim tools/brenlow_sim.cc)
add_executable(brenlow-host tools/brenlow_host.cc)
foreach(tool brenlow-sim brenlow-host)
  target_compile_options(${tool} PRIVATE ${BRENLOW_WARNINGS})
  target_link_libraries(${tool} PRIVATE brenlow_tools)
endforeach()

# The tests below run programs and read files of this machine.
if(WIN32)
  return()
endif()

target_sources(brenlow_tests PRIVATE
  src/testing/host_script_test.cc
  src/testing/sim_aircraft_test.cc
  package/entry_test.cc
)
set_source_files_properties(package/entry_test.cc PROPERTIES COMPILE_DEFINITIONS
  "BRENLOW_ENTRY_TP=\"${PROJECT_SOURCE_DIR}/package/entry.tp\"")
target_link_libraries(brenlow_tests PRIVATE brenlow_tools)

# The .tpp unpacks to one folder and its start script starts the program, which
# finds no Touch Portal on 12136.
add_test(NAME package.unpacks_and_starts
  COMMAND ${CMAKE_COMMAND}
    -DTPP=${CMAKE_BINARY_DIR}/brenlow-${PROJECT_VERSION}-${BRENLOW_PACKAGE_PLATFORM}.tpp
    -DWORK=${CMAKE_BINARY_DIR}/package-test
    -P ${PROJECT_SOURCE_DIR}/package/check_tpp.cmake)
set_tests_properties(package.unpacks_and_starts PROPERTIES
  RESOURCE_LOCK fixed_ports TIMEOUT 60)

# The demo without its setup and build: the simulated aircraft, the fake host
# with the cold-and-dark script and its expects, and the plugin.
add_test(NAME demo.cold_and_dark
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/demo --run-only ${CMAKE_BINARY_DIR})
set_tests_properties(demo.cold_and_dark PROPERTIES
  RESOURCE_LOCK fixed_ports TIMEOUT 120)
