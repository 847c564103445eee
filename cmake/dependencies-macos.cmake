# brenlow::deps for the macOS cross build (cmake/zig-macos.cmake), from the
# same Debian packages, all used header-only (cmake/cross-headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/cross-headers.cmake)

# zig's C++ runtime and builtins for this target, for the plugin's link with
# ld64.lld (xplane/plugin/CMakeLists.txt). zig builds them into its cache at
# the first link for a target; a verbose link of an empty program builds them
# when missing and prints their paths on its "zig ld" line. zig builds them
# optimised or not after the flags of the link: the probe takes the build's.
set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/zig-runtime-probe)
file(MAKE_DIRECTORY ${probe})
file(WRITE ${probe}/probe.cc "#include <string>\nint main() { return std::string(\"x\").size() == 1 ? 0 : 1; }\n")
string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
separate_arguments(zig_arguments UNIX_COMMAND
  "${CMAKE_CXX_COMPILER_ARG1} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${zig_arguments} -v probe.cc -o probe
                WORKING_DIRECTORY ${probe} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zig could not link a program for ${BRENLOW_ZIG_TARGET}:\n${out}")
endif()
set(BRENLOW_MACOS_RUNTIME "")
foreach(library libc++.a libc++abi.a libcompiler_rt.a)
  string(REPLACE "+" "\\+" pattern "${library}")
  if(NOT out MATCHES "[ \n]([^ \n]*/${pattern})[ \n]")
    message(FATAL_ERROR "zig's link for ${BRENLOW_ZIG_TARGET} names no ${library}:\n${out}")
  endif()
  list(APPEND BRENLOW_MACOS_RUNTIME ${CMAKE_MATCH_1})
endforeach()
# The C library, as the stub zig links against: symbols from it are bound to
# /usr/lib/libSystem.B.dylib.
get_filename_component(zig_home ${BRENLOW_ZIG} DIRECTORY)
set(libsystem ${zig_home}/lib/libc/darwin/libSystem.11.tbd)
if(NOT EXISTS ${libsystem})
  message(FATAL_ERROR "${libsystem} is missing: is ${BRENLOW_ZIG} zig 0.11.0?")
endif()
list(APPEND BRENLOW_MACOS_RUNTIME ${libsystem})
message(STATUS "The plugin's runtime for ${BRENLOW_ZIG_TARGET}: ${BRENLOW_MACOS_RUNTIME}")

# One architecture per build folder. Given the build folder of the other
# architecture (built first), this build joins each of its two products with
# the other's into one universal file, in place, and packages those:
# brenlow-<version>-macos-universal.zip.
set(BRENLOW_MACOS_OTHER_SLICE "" CACHE PATH
    "The other architecture's macOS build folder, to make universal binaries with")
find_program(BRENLOW_LIPO llvm-lipo-14 REQUIRED)
# The packages' platform suffix follows (a variable, in place of the cached
# default of cmake/package.cmake).
if(BRENLOW_MACOS_OTHER_SLICE)
  set(BRENLOW_PACKAGE_PLATFORM macos-universal)
else()
  set(BRENLOW_PACKAGE_PLATFORM macos-${BRENLOW_MACOS_ARCH})
endif()

# brenlow_macos_universal(<target> <its file's path in the build folder>)
function(brenlow_macos_universal target path)
  if(NOT BRENLOW_MACOS_OTHER_SLICE)
    return()
  endif()
  set(other ${BRENLOW_MACOS_OTHER_SLICE}/${path})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${other})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${BRENLOW_LIPO} -create ${other} $<TARGET_FILE:${target}>
            -output $<TARGET_FILE:${target}>
    COMMENT "Joining ${path} with ${other} into one universal file"
    VERBATIM)
endfunction()
