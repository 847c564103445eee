# Finds the Debian packages brenlow builds with and gathers them in one
# INTERFACE target, brenlow::deps. Nothing is downloaded.
if(WIN32)
  include(cmake/dependencies-windows.cmake)  # the MinGW-w64 cross build
  return()
endif()
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Debian's libasio-dev ships headers only, without a CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(brenlow_deps INTERFACE)
add_library(brenlow::deps ALIAS brenlow_deps)
target_include_directories(brenlow_deps SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(brenlow_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(brenlow_deps INTERFACE
  nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt Threads::Threads)
