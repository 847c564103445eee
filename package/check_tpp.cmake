# Checks the .tpp: one root folder "brenlow" with the expected files and "/" in
# every entry name, entry.tp with its version filled in; unpacked, its start script restores the program's run bit,
# runs it from the plugin folder, and the program, finding no Touch Portal on
# 127.0.0.1:12136, exits 1 with the connect error.
#   cmake -DTPP=<file.tpp> -DWORK=<scratch folder> -P check_tpp.cmake
# Binds nothing, but expects 12136 free: run it under the fixed ports' lock.
cmake_minimum_required(VERSION 3.25)

function(fail)
  message(FATAL_ERROR "${TPP}: ${ARGV}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${TPP}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot list: ${rc}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" entries "${listing}")
set(expected brenlow/entry.tp brenlow/brenlow-24.png brenlow/version.json
             brenlow/start.sh brenlow/brenlow)
if(NOT entries STREQUAL expected)
  fail("entries are\n  ${entries}\nexpected\n  ${expected}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${TPP}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack: ${rc}")
endif()
file(READ ${WORK}/brenlow/version.json version)
if(NOT version MATCHES "^{\"touchportal_plugin\": \"[0-9]+\\.[0-9]+\\.[0-9]+\"}\n$")
  fail("version.json is ${version}")
endif()
file(READ ${WORK}/brenlow/entry.tp entry)
if(NOT entry MATCHES "\n  \"version\": [1-9][0-9]*,\n" OR entry MATCHES "@")
  fail("entry.tp's version is not a number made by the build")
endif()

# As after an unzip that lost the run bit; started from elsewhere, as Touch
# Portal does.
file(CHMOD ${WORK}/brenlow/brenlow PERMISSIONS OWNER_READ OWNER_WRITE)
execute_process(COMMAND sh ${WORK}/brenlow/start.sh
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out
                TIMEOUT 30)
set(connect_error "ERROR:Plugin BRENLOW:Could not connect to Touch Portal at 127.0.0.1:12136: Connection refused")
if(NOT rc EQUAL 1 OR NOT err MATCHES "${connect_error}")
  fail("start.sh gave ${rc}, standard error:\n${err}")
endif()
if(NOT EXISTS ${WORK}/brenlow/plugin.log)
  fail("the program did not run in its own folder: no plugin.log there")
endif()
file(REMOVE_RECURSE ${WORK})
