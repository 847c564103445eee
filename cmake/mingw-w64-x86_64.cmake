# Cross-compiles brenlow for Windows x86-64 with Debian's MinGW-w64 GCC, posix
# threading model, into self-contained .exe files (no MinGW DLLs).
#
#   scripts/setup --extra g++-mingw-w64-x86-64-posix wine wine64
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# With wine installed, CTest runs the .exe files through it
# (CMAKE_CROSSCOMPILING_EMULATOR), in the prefix named by WINEPREFIX at test time.
# scripts/windows-test does all of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_brenlow_triple x86_64-w64-mingw32)
# The -posix names, not the update-alternatives links: those switch to the
# win32 threading model when its package is installed too, and that model has
# no std::thread or std::mutex in GCC 12.
set(CMAKE_C_COMPILER ${_brenlow_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_brenlow_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_brenlow_triple}-windres)
set(CMAKE_AR /usr/bin/${_brenlow_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_brenlow_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${_brenlow_triple}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${_brenlow_triple}-strip CACHE FILEPATH "")
# Makes import libraries from .def files (brenlow.xpl's XPLM_64.dll).
set(CMAKE_DLLTOOL /usr/bin/${_brenlow_triple}-dlltool CACHE FILEPATH "")

# Libraries, headers and packages from the MinGW sysroot only (never the
# host's /usr/include or Linux .so files); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_brenlow_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static: libstdc++, libgcc and winpthreads go into the .exe (and the DLLs:
# brenlow.xpl, the fake X-Plane's XPLM_64.dll). Without it (and
# even with only -static-libgcc -static-libstdc++) the .exe needs
# libwinpthread-1.dll and silently fails to start where it is missing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables run through wine, quietly, without touching the user's
# desktop menus or setting up Mono/Gecko. The prefix is the environment's
# WINEPREFIX (or ~/.wine) when the tests run.
# A UTF-8 locale: wine reads command lines and file names in the locale's
# character set, and the tests name folders with letters beyond ASCII.
# (A ;-list: the DLL overrides take the comma form.)
find_program(BRENLOW_WINE NAMES wine wine64)
set(BRENLOW_WINE_ENVIRONMENT
    WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d LC_ALL=C.UTF-8)
if(BRENLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env ${BRENLOW_WINE_ENVIRONMENT} ${BRENLOW_WINE})
endif()
