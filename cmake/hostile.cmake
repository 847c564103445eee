# Hostile input and faults against the built program (POSIX only): the tool
# brenlow_hostile, run by CTest as the test hostile_input, and the end-to-end
# fault tests. Both bind the fixed ports.
if(NOT BRENLOW_BUILD_TESTS)
  return()
endif()
# Unit tests of hostile input, in the unit-test binary.
target_sources(brenlow_tests PRIVATE src/host/tp_client_hostile_test.cc
  src/simlink/state_listener_hostile_test.cc)
if(WIN32)
  return()
endif()

add_executable(brenlow_hostile tools/brenlow_hostile.cc)
target_compile_options(brenlow_hostile PRIVATE ${BRENLOW_WARNINGS})
target_link_libraries(brenlow_hostile PRIVATE brenlow_testing)
add_dependencies(brenlow_hostile brenlow)
# Sanitizer builds hold freed memory back on purpose: there the peak is
# reported, not bounded.
if(BRENLOW_SANITIZE)
  set(BRENLOW_HOSTILE_MAX_RSS_MB 0)
else()
  set(BRENLOW_HOSTILE_MAX_RSS_MB 64)
endif()
add_test(NAME hostile_input
  COMMAND brenlow_hostile --program $<TARGET_FILE:brenlow> --datagrams 100000
          --max-rss-mb ${BRENLOW_HOSTILE_MAX_RSS_MB})
set_tests_properties(hostile_input PROPERTIES RESOURCE_LOCK fixed_ports TIMEOUT 300)

add_executable(brenlow_fault_tests src/fault_test.cc)
target_compile_options(brenlow_fault_tests PRIVATE ${BRENLOW_WARNINGS})
target_compile_definitions(brenlow_fault_tests PRIVATE
  BRENLOW_PROGRAM="$<TARGET_FILE:brenlow>")
target_link_libraries(brenlow_fault_tests PRIVATE brenlow_testing GTest::gtest_main)
add_dependencies(brenlow_fault_tests brenlow)
gtest_discover_tests(brenlow_fault_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK fixed_ports TIMEOUT 120)
