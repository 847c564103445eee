# Fails unless FILE, a macOS program (KIND program) or X-Plane plugin (KIND
# plugin), is a universal file with an x86_64 and an arm64 slice, each of them:
# - of its kind (MH_EXECUTE; MH_BUNDLE for the plugin), for macOS MINOS or
#   older (LC_BUILD_VERSION);
# - needing only /usr/lib/libSystem.B.dylib (the C++ runtime is inside);
# - signed when arm64 (LC_CODE_SIGNATURE: Apple silicon runs nothing unsigned);
# - for the plugin: exporting exactly X-Plane's five entry points, and leaving
#   undefined only libSystem's symbols and XPLM functions, which X-Plane
#   provides at load.
# Prints each slice's facts. The slices are taken apart into WORK (the tools'
# own -arch choice is not to be trusted: llvm-otool-14 shows the first slice
# whatever it is asked).
#   cmake -DLIPO=llvm-lipo-14 -DOTOOL=llvm-otool-14 -DNM=llvm-nm-14 -DFILE=brenlow
#         -DKIND=program|plugin -DMINOS=11.0 -DWORK=<scratch folder>
#         -P check-macos-binary.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
  message(FATAL_ERROR "${FILE}: ${ARGV}")
endfunction()

# Runs a tool; its standard output goes to OUT.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    fail("${command} failed: ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run(archs ${LIPO} -archs ${FILE})
string(STRIP "${archs}" archs)
string(REPLACE " " ";" archs "${archs}")
list(SORT archs)
if(NOT archs STREQUAL "arm64;x86_64")
  fail("has the architectures '${archs}', not arm64 and x86_64")
endif()

if(KIND STREQUAL "plugin")
  set(filetype BUNDLE)
else()
  set(filetype EXECUTE)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(arch IN LISTS archs)
  set(slice ${WORK}/${arch})
  run(ignored ${LIPO} -thin ${arch} ${FILE} -output ${slice})
  # The header: "MH_MAGIC_64 ARM64 ALL 0x00 BUNDLE 13 1960 NOUNDEFS ...".
  run(header ${OTOOL} -hv ${slice})
  if(NOT header MATCHES "MH_MAGIC_64 +[A-Z0-9_]+ +[A-Z0-9_]+ +0x[0-9a-f]+ +${filetype} ")
    fail("${arch}: not an MH_${filetype} file:\n${header}")
  endif()

  # The load commands, one paragraph each, starting with "cmd LC_...".
  run(commands ${OTOOL} -l ${slice})
  string(REGEX REPLACE "\n *cmd (LC_[A-Z0-9_]+)" "\n;\\1" commands "${commands}")
  set(dylibs "")
  set(minos "")
  set(sdk "")
  set(signed NO)
  foreach(command IN LISTS commands)
    if(command MATCHES "^LC_(LOAD_DYLIB|LOAD_WEAK_DYLIB|REEXPORT_DYLIB|LAZY_LOAD_DYLIB|LOAD_UPWARD_DYLIB)\n")
      string(REGEX MATCH "\n *name ([^\n]+) \\(offset [0-9]+\\)" name "${command}")
      list(APPEND dylibs "${CMAKE_MATCH_1}")
    elseif(command MATCHES "^LC_BUILD_VERSION\n")
      if(NOT command MATCHES "\n *platform (macos|1)\n")
        fail("${arch}: LC_BUILD_VERSION is not for macOS:\n${command}")
      endif()
      string(REGEX MATCH "\n *minos ([0-9.]+)" match "${command}")
      set(minos "${CMAKE_MATCH_1}")
      string(REGEX MATCH "\n *sdk ([0-9.]+|n/a)" match "${command}")
      set(sdk "${CMAKE_MATCH_1}")
    elseif(command MATCHES "^LC_VERSION_MIN_MACOSX\n")
      string(REGEX MATCH "\n *version ([0-9.]+)" match "${command}")
      set(minos "${CMAKE_MATCH_1}")
    elseif(command MATCHES "^LC_CODE_SIGNATURE\n")
      set(signed YES)
    endif()
  endforeach()
  list(JOIN dylibs " " shown)
  message(STATUS "${FILE} ${arch}: MH_${filetype}, minos ${minos}, sdk ${sdk}, "
                 "signed ${signed}, needs ${shown}")
  if(NOT dylibs STREQUAL "/usr/lib/libSystem.B.dylib")
    fail("${arch}: needs '${shown}', not just /usr/lib/libSystem.B.dylib")
  endif()
  if(NOT minos OR minos VERSION_GREATER MINOS)
    fail("${arch}: its minimum macOS is '${minos}', not ${MINOS} or older")
  endif()
  if(arch STREQUAL "arm64" AND NOT signed)
    fail("${arch}: has no code signature (LC_CODE_SIGNATURE)")
  endif()

  if(KIND STREQUAL "plugin")
    run(defined ${NM} -g --defined-only -j ${slice})
    string(REGEX MATCHALL "[^\n]+" exported "${defined}")
    list(SORT exported)
    set(expected _XPluginDisable _XPluginEnable _XPluginReceiveMessage _XPluginStart
                 _XPluginStop)
    list(JOIN exported " " shown)
    message(STATUS "${FILE} ${arch}: exports ${shown}")
    if(NOT exported STREQUAL expected)
      fail("${arch}: must export exactly ${expected}")
    endif()
    # "(undefined) external _memcpy (from libSystem)", or "... (dynamically
    # looked up)" for what the link left to the process loading the plugin.
    run(undefined ${NM} -m -u ${slice})
    string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
    set(xplm 0)
    set(foreign "")
    foreach(line IN LISTS lines)
      if(line MATCHES " \\(from libSystem\\)$")
        continue()
      elseif(line MATCHES " external _XPLM[A-Za-z0-9]+ \\(dynamically looked up\\)$")
        math(EXPR xplm "${xplm} + 1")
      else()
        list(APPEND foreign "${line}")
      endif()
    endforeach()
    list(LENGTH lines count)
    message(STATUS "${FILE} ${arch}: ${count} undefined symbols, ${xplm} of them XPLM")
    if(foreign)
      list(JOIN foreign "\n" foreign)
      fail("${arch}: undefined symbols that neither libSystem nor X-Plane defines:\n${foreign}")
    endif()
    if(xplm EQUAL 0)
      fail("${arch}: calls no XPLM function: is it the plugin?")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
