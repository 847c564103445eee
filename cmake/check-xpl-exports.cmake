# Fails unless the X-Plane plugin PLUGIN exports exactly X-Plane's five entry
# points and, with CHECK_NEEDED, needs no shared library but libc and libm;
# prints both lists. The dynamic loader is allowed too: it is in every process,
# and since glibc 2.34 it alone defines __tls_get_addr, which the C++ runtime's
# thread-local state (the exception in flight) needs in any shared object.
#   cmake -DNM=nm -DREADELF=readelf -DPLUGIN=brenlow.xpl -DCHECK_NEEDED=ON -P check-xpl-exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${PLUGIN} failed")
endif()
string(REGEX MATCHALL "[^\r\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # "0000000000012340 T XPluginStart": the name is the last field.
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
list(JOIN exported " " shown)
message(STATUS "${PLUGIN} exports: ${shown}")
set(expected XPluginDisable XPluginEnable XPluginReceiveMessage XPluginStart XPluginStop)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${PLUGIN} must export exactly ${expected}")
endif()

execute_process(COMMAND ${READELF} -d ${PLUGIN}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PLUGIN} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\r\n]*\\[[^]]+\\]" lines "${dynamic}")
set(needed "")
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.*\\[(.+)\\]$" "\\1" library "${line}")
  list(APPEND needed "${library}")
  if(NOT library MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux-x86-64\\.so\\.2)$")
    list(APPEND foreign "${library}")
  endif()
endforeach()
list(JOIN needed " " shown)
message(STATUS "${PLUGIN} needs: ${shown}")
if(CHECK_NEEDED AND foreign)
  message(FATAL_ERROR "${PLUGIN} needs more than libc and libm: ${foreign}")
endif()
