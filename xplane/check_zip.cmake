# Checks the X-Plane package: one root folder "brenlow" holding the plugin in
# <FOLDER>/brenlow.xpl and mapping.example.json; unpacked into a fake X-Plane's
# Resources/plugins as the README says, the fake X-Plane loads it from there
# and it starts listening.
#   cmake -DZIP=<file.zip> -DFOLDER=lin_x64 -DHOST=<brenlow-xplane-host>
#         -DWORK=<scratch folder> -P check_zip.cmake
# The plugin binds 127.0.0.1:5050: run it under the fixed ports' lock.
cmake_minimum_required(VERSION 3.25)

function(fail)
  message(FATAL_ERROR "${ZIP}: ${ARGV}")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(plugins ${WORK}/X-Plane/Resources/plugins)
file(MAKE_DIRECTORY ${plugins})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot list: ${rc}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" entries "${listing}")
set(expected brenlow/mapping.example.json brenlow/${FOLDER}/brenlow.xpl)
if(NOT entries STREQUAL expected)
  fail("entries are\n  ${entries}\nexpected\n  ${expected}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
                WORKING_DIRECTORY ${plugins} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack: ${rc}")
endif()
execute_process(COMMAND ${HOST} --root ${WORK}/X-Plane --seconds 1
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc
                TIMEOUT 30)
if(NOT rc EQUAL 0)
  fail("the fake X-Plane exited ${rc}:\n${out}")
endif()
foreach(line "brenlow: loaded" "brenlow: listening on 127.0.0.1:5050")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    fail("no \"${line}\" in the fake X-Plane's output:\n${out}")
  endif()
endforeach()
message(STATUS "${ZIP}: ${entries}; loaded from ${plugins}/brenlow/${FOLDER}")
