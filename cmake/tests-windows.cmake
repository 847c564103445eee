# The Windows build's test support, included by CMakeLists.txt when
# cross-compiling with cmake/mingw-w64-x86_64.cmake.

# GoogleTest from Debian's sources (package googletest): libgtest-dev's
# libraries are Linux objects.
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "/usr/src/googletest is missing: run scripts/setup --extra googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# brenlow.exe must start on any Windows: it may import Windows's own DLLs only,
# never a MinGW runtime DLL.
add_test(NAME brenlow_exe_imports_only_windows_dlls
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:brenlow>
          -P ${CMAKE_CURRENT_LIST_DIR}/check-windows-imports.cmake)

# The end-to-end tests of a native build (src/plugin_test.cc, on the fixed
# ports) run against brenlow.exe under wine, as the native build runs them
# against its own program.
set(BRENLOW_NATIVE_PROGRAM_TESTS "" CACHE FILEPATH
    "brenlow_program_tests of a native build, to run against brenlow.exe under wine")
if(BRENLOW_NATIVE_PROGRAM_TESTS AND BRENLOW_WINE)
  add_test(NAME brenlow_exe_end_to_end COMMAND ${BRENLOW_NATIVE_PROGRAM_TESTS})
  set_tests_properties(brenlow_exe_end_to_end PROPERTIES
    RESOURCE_LOCK fixed_ports TIMEOUT 300
    ENVIRONMENT "BRENLOW_PROGRAM=$<TARGET_FILE:brenlow>;BRENLOW_PROGRAM_LAUNCHER=${BRENLOW_WINE};${BRENLOW_WINE_ENVIRONMENT}")
endif()

# The X-Plane plugin's end-to-end tests of a native build
# (xplane/plugin/brenlow_xpl_test.cc, on the fixed ports) run against this
# build's brenlow.xpl in its fake X-Plane (brenlow-xplane-host.exe and the fake
# XPLM_64.dll) under wine.
set(BRENLOW_NATIVE_XPL_TESTS "" CACHE FILEPATH
    "brenlow_xpl_tests of a native build, to run against win_x64/brenlow.xpl under wine")
if(BRENLOW_NATIVE_XPL_TESTS AND BRENLOW_WINE)
  add_test(NAME brenlow_xpl_end_to_end COMMAND ${BRENLOW_NATIVE_XPL_TESTS})
  set_tests_properties(brenlow_xpl_end_to_end PROPERTIES
    RESOURCE_LOCK fixed_ports TIMEOUT 300
    ENVIRONMENT "BRENLOW_XPL=$<TARGET_FILE:brenlow_xpl>;BRENLOW_XPLANE_HOST=$<TARGET_FILE:brenlow-xplane-host>;BRENLOW_XPLANE_HOST_LAUNCHER=${BRENLOW_WINE};${BRENLOW_WINE_ENVIRONMENT}")
endif()
