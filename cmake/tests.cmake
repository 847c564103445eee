# Test support, the unit tests and the end-to-end tests of the program.
include(CTest)
include(GoogleTest)
if(WIN32)
  # GoogleTest from source, brenlow.exe's end-to-end test under wine.
  include(cmake/tests-windows.cmake)
else()
  find_package(GTest REQUIRED)
endif()

add_library(brenlow_testing STATIC
  src/testing/fake_host.cc
  src/testing/fake_sim_peer.cc
  src/testing/log_capture.cc
  $<$<NOT:$<PLATFORM_ID:Windows>>:src/testing/subprocess_posix.cc>
)
target_compile_options(brenlow_testing PRIVATE ${BRENLOW_WARNINGS})
target_link_libraries(brenlow_testing PUBLIC brenlow_core)

# Unit tests: the library on ephemeral loop-back ports, safe to run in parallel.
add_executable(brenlow_tests
  src/host/action_dispatch_test.cc
  src/json_scan_test.cc
  src/json_text_test.cc
  $<$<NOT:$<PLATFORM_ID:Windows>>:src/logging_test.cc>
  src/host/start_announcement_test.cc
  src/host/state_catalogue_test.cc
  src/host/tp_client_test.cc
  src/simlink/brenlow_plugin_test.cc
  src/simlink/datagram_test.cc
  src/simlink/magneto_sequence_test.cc
  src/simlink/state_listener_test.cc
  src/simlink/state_translation_test.cc
)
target_compile_options(brenlow_tests PRIVATE ${BRENLOW_WARNINGS})
target_link_libraries(brenlow_tests PRIVATE brenlow_testing GTest::gtest_main GTest::gmock)
gtest_discover_tests(brenlow_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# Subprocess is POSIX only: the Windows build runs these tests of the native
# build against brenlow.exe (tests-windows.cmake).
if(NOT WIN32)
  # End-to-end tests of the built program on the fixed ports (Touch Portal's
  # 12136, the peer's 5050 and 5051): they never run at the same time.
  add_executable(brenlow_program_tests src/plugin_test.cc)
  target_compile_options(brenlow_program_tests PRIVATE ${BRENLOW_WARNINGS})
  target_compile_definitions(brenlow_program_tests PRIVATE
    BRENLOW_PROGRAM="$<TARGET_FILE:brenlow>")
  target_link_libraries(brenlow_program_tests PRIVATE brenlow_testing GTest::gtest_main)
  add_dependencies(brenlow_program_tests brenlow)
  gtest_discover_tests(brenlow_program_tests DISCOVERY_TIMEOUT 60
    PROPERTIES RESOURCE_LOCK fixed_ports TIMEOUT 120)
endif()
