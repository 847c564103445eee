# Finds the Debian packages brenlow builds with and gathers them in one
# INTERFACE target, brenlow::deps. Nothing is downloaded.
if(WIN32)
  include(cmake/dependencies-windows.cmake)  # the MinGW-w64 cross build
  return()
endif()
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
# spdlog and fmt are compiled from their headers: Debian ships them as shared
# libraries only, and the program is linked into one self-contained file
# (BRENLOW_STATIC). spdlog's compiled part is built once, in
# src/spdlog_build.cc; fmt is header-only. Debian's spdlog always takes fmt
# from libfmt-dev (SPDLOG_FMT_EXTERNAL).
find_path(SPDLOG_INCLUDE_DIR spdlog/spdlog.h REQUIRED)
find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)
# Debian's libasio-dev ships headers only, without a CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(brenlow_deps INTERFACE)
add_library(brenlow::deps ALIAS brenlow_deps)
target_include_directories(brenlow_deps SYSTEM INTERFACE
  ${ASIO_INCLUDE_DIR} ${SPDLOG_INCLUDE_DIR} ${FMT_INCLUDE_DIR})
# Asio allocates handler memory with aligned_alloc only when a standard header
# came before its own in the translation unit; units that disagree free with
# operator delete what another allocated with aligned_alloc (AddressSanitizer's
# alloc-dealloc-mismatch). ASIO_DISABLE_STD_ALIGNED_ALLOC makes them all agree.
target_compile_definitions(brenlow_deps INTERFACE
  ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC
  FMT_HEADER_ONLY SPDLOG_COMPILED_LIB)
target_link_libraries(brenlow_deps INTERFACE nlohmann_json::nlohmann_json Threads::Threads)
