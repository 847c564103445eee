# Fails unless the Windows program or DLL PROGRAM imports only DLLs that come
# with Windows, and the DLLs named in ALSO_ALLOWED (e.g. XPLM_64.dll, which
# X-Plane brings); with EXPORTS, also unless it exports exactly those names.
# Prints what it imports (and exports).
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=brenlow.exe
#         [-DALSO_ALLOWED=a.dll;b.dll] [-DEXPORTS=f;g] -P check-windows-imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(TOLOWER "${ALSO_ALLOWED}" also_allowed)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(imports "")
set(foreign "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" name)
  if(NOT name MATCHES "^(kernel32|msvcrt|ucrtbase|ws2_32|mswsock|advapi32|user32|shell32|ole32|api-ms-win-[a-z0-9-]+)\\.dll$"
     AND NOT name IN_LIST also_allowed)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
list(JOIN imports " " imports)
message(STATUS "${PROGRAM} imports: ${imports}")
if(NOT lines)
  message(FATAL_ERROR "no imports found: is ${PROGRAM} a Windows program?")
endif()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not have: ${foreign}")
endif()

if(DEFINED EXPORTS)
  # The export table's names: "\t[   0] XPluginDisable" in the paragraph
  # "[Ordinal/Name Pointer] Table".
  set(exported "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${dump}" ${at} -1 table)
    string(FIND "${table}" "\n\n" end)
    string(SUBSTRING "${table}" 0 ${end} table)
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\r\n]+" entries "${table}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${entry}")
      list(APPEND exported "${name}")
    endforeach()
  endif()
  list(SORT exported)
  set(expected ${EXPORTS})
  list(SORT expected)
  list(JOIN exported " " shown)
  message(STATUS "${PROGRAM} exports: ${shown}")
  if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} must export exactly ${expected}")
  endif()
endif()
