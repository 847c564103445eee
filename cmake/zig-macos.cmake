# Cross-compiles brenlow and brenlow.xpl for macOS 11.0 or later, one
# architecture per build folder, with zig's clang and zig's own libc++ (linked
# statically) and macOS libc headers: no Apple SDK is needed.
# scripts/macos-build installs zig, builds both architectures and joins them
# into universal binaries; by hand:
#
#   scripts/setup --extra lld-14 llvm-14
#   cmake -S . -B build-mac-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
#         -DBRENLOW_ZIG=<zig 0.11.0> -DBRENLOW_MACOS_ARCH=arm64 -DBRENLOW_BUILD_TESTS=OFF
#
# The program is linked by zig. The plugin is linked by Debian's ld64.lld-14
# (xplane/plugin/CMakeLists.txt), because zig's own Mach-O linker takes no
# list of exported symbols: without one the plugin would export the whole C++
# runtime. That link needs zig's runtime libraries for the target, which zig
# builds into its cache; the first compile below builds them and names them.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)  # Darwin 20 is macOS 11

set(BRENLOW_ZIG "$ENV{BRENLOW_ZIG}" CACHE FILEPATH "zig 0.11.0, the compiler")
set(BRENLOW_MACOS_ARCH "arm64" CACHE STRING "x86_64 or arm64")
set(BRENLOW_MACOS_MIN "11.0" CACHE STRING "The oldest macOS the binaries run on")
# try_compile projects run this file again: they need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     BRENLOW_ZIG BRENLOW_MACOS_ARCH BRENLOW_MACOS_MIN)
if(NOT EXISTS "${BRENLOW_ZIG}")
  message(FATAL_ERROR "BRENLOW_ZIG must name zig 0.11.0 (scripts/macos-build installs it)")
endif()
if(BRENLOW_MACOS_ARCH STREQUAL "arm64")
  set(zig_arch aarch64)
elseif(BRENLOW_MACOS_ARCH STREQUAL "x86_64")
  set(zig_arch x86_64)
else()
  message(FATAL_ERROR "BRENLOW_MACOS_ARCH is x86_64 or arm64, not ${BRENLOW_MACOS_ARCH}")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${BRENLOW_MACOS_ARCH})
# The version in the target sets the minimum macOS (LC_BUILD_VERSION's minos).
set(BRENLOW_ZIG_TARGET ${zig_arch}-macos.${BRENLOW_MACOS_MIN})

# zig as the compiler: its path, then the arguments every call needs.
set(CMAKE_C_COMPILER "${BRENLOW_ZIG}" cc -target ${BRENLOW_ZIG_TARGET})
set(CMAKE_CXX_COMPILER "${BRENLOW_ZIG}" c++ -target ${BRENLOW_ZIG_TARGET})
find_program(CMAKE_AR llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB llvm-ranlib-14 REQUIRED)
# No strip after the link: it would break the arm64 slice's code signature,
# which the linker writes and Apple silicon requires.
set(CMAKE_STRIP "" CACHE FILEPATH "" FORCE)
# No Apple SDK and no xcrun: zig brings the headers.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

# Never the host's headers, libraries or packages: the Debian headers brenlow
# needs come through a folder of links (cmake/dependencies-macos.cmake).
set(CMAKE_FIND_ROOT_PATH "${CMAKE_BINARY_DIR}/no-sysroot")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
