# brenlow::deps for the Windows cross build (cmake/mingw-w64-x86_64.cmake),
# from the same Debian packages, all used header-only (cmake/cross-headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/cross-headers.cmake)
target_compile_definitions(brenlow_deps INTERFACE
  # Windows 10 API level for Asio and Winsock; a small <windows.h> without
  # min/max macros.
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# Asio, json and spdlog in one translation unit exceed COFF's 32,767 sections
# in builds without optimisation.
target_compile_options(brenlow_deps INTERFACE -Wa,-mbig-obj)
# Winsock; mswsock for AcceptEx, which Asio's accept uses.
target_link_libraries(brenlow_deps INTERFACE ws2_32 mswsock)

# CTest runs the unit tests through wine: discover their cases when the tests
# run, so that building needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
