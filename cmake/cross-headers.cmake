# For the cross builds (Windows, macOS): brenlow::deps and nlohmann json from
# the same Debian packages as the native build, all used from their headers.
#
# The cross compiler sees just these libraries' headers, through a folder of
# links: /usr/include itself on its path would put glibc's headers before the
# target's, and Debian's CMake packages name /usr/include and Linux .so files.
# Debian's spdlog always takes fmt from libfmt-dev (SPDLOG_FMT_EXTERNAL); fmt,
# spdlog and Asio are compiled once each from their headers, as in the native
# build (src/*_build.cc).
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
# The target's threads (the C library's: libSystem on macOS, winpthreads
# linked statically on Windows).
find_package(Threads REQUIRED)

add_library(brenlow_deps INTERFACE)
add_library(brenlow::deps ALIAS brenlow_deps)
target_include_directories(brenlow_deps SYSTEM INTERFACE ${BRENLOW_CROSS_INCLUDE})
