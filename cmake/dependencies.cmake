# Finds the Debian packages brenlow builds with and gathers them in one
# INTERFACE target, brenlow::deps (native builds; the Windows cross build has
# dependencies-windows.cmake). Nothing is downloaded. The definitions both
# share are set in the top-level CMakeLists.txt.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
# spdlog and fmt are compiled from their headers: Debian ships them as shared
# libraries only, and the program is linked into one self-contained file
# (BRENLOW_STATIC). Debian's spdlog always takes fmt from libfmt-dev
# (SPDLOG_FMT_EXTERNAL).
find_path(SPDLOG_INCLUDE_DIR spdlog/spdlog.h REQUIRED)
find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)
# Debian's libasio-dev ships headers only, without a CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(brenlow_deps INTERFACE)
add_library(brenlow::deps ALIAS brenlow_deps)
target_include_directories(brenlow_deps SYSTEM INTERFACE
  ${ASIO_INCLUDE_DIR} ${SPDLOG_INCLUDE_DIR} ${FMT_INCLUDE_DIR})
target_link_libraries(brenlow_deps INTERFACE nlohmann_json::nlohmann_json Threads::Threads)
