# brenlow::deps for the Windows cross build (cmake/mingw-w64-x86_64.cmake),
# from the same Debian packages, all used header-only.
#
# The cross compiler sees just these libraries' headers, through a folder of
# links: /usr/include itself on its path would put glibc's headers before
# MinGW's, and Debian's CMake packages name /usr/include and Linux .so files.
# Debian's spdlog always takes fmt from libfmt-dev (SPDLOG_FMT_EXTERNAL), so
# fmt is header-only too (FMT_HEADER_ONLY).
set(BRENLOW_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${BRENLOW_CROSS_INCLUDE})
foreach(header asio asio.hpp nlohmann spdlog fmt)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${header} ${BRENLOW_CROSS_INCLUDE}/${header}
       SYMBOLIC)
endforeach()

# nlohmann json on its own, for the X-Plane peer's core (which links no Asio),
# under the name the native build finds it by.
add_library(brenlow_json INTERFACE)
target_include_directories(brenlow_json SYSTEM INTERFACE ${BRENLOW_CROSS_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS brenlow_json)
# MinGW's posix threads, linked statically (-static).
find_package(Threads REQUIRED)

add_library(brenlow_deps INTERFACE)
add_library(brenlow::deps ALIAS brenlow_deps)
target_include_directories(brenlow_deps SYSTEM INTERFACE ${BRENLOW_CROSS_INCLUDE})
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
