# libFuzzer targets, in a build folder of their own configured with clang:
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DBRENLOW_FUZZ=ON
# fuzz/run builds and runs them. The core is built with the fuzzer's coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer.
option(BRENLOW_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT BRENLOW_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BRENLOW_FUZZ needs clang: CXX=clang++-14")
endif()

set(BRENLOW_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
target_link_options(brenlow_core INTERFACE ${BRENLOW_FUZZ_FLAGS})
target_compile_options(brenlow_core PRIVATE -fsanitize=fuzzer-no-link
                       ${BRENLOW_FUZZ_FLAGS})

foreach(name state_datagram tp_line version_file)
  add_executable(fuzz_${name} fuzz/${name}_fuzz.cc)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_${name} PRIVATE ${BRENLOW_WARNINGS}
                         -fsanitize=fuzzer ${BRENLOW_FUZZ_FLAGS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${BRENLOW_FUZZ_FLAGS})
  target_link_libraries(fuzz_${name} PRIVATE brenlow_core)
endforeach()

# The X-Plane peer's datagram handling. Its core, brenlow_xplane_core, gets the
# same instrumentation in xplane/CMakeLists.txt (it is defined after this file
# is read); the target needs neither Asio nor spdlog.
if(NOT WIN32)
  add_executable(fuzz_xplane_datagram fuzz/xplane_datagram_fuzz.cc)
  target_compile_options(fuzz_xplane_datagram PRIVATE ${BRENLOW_WARNINGS}
                         -fsanitize=fuzzer ${BRENLOW_FUZZ_FLAGS})
  target_link_options(fuzz_xplane_datagram PRIVATE -fsanitize=fuzzer ${BRENLOW_FUZZ_FLAGS})
  target_link_libraries(fuzz_xplane_datagram PRIVATE brenlow_xplane_core)
endif()
