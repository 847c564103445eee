# Checks an X-Plane package or a download, then installs it as INSTALL.txt
# says and loads the plugin from there.
# - The X-Plane package (no TPP): one root folder "brenlow" holding the
#   guide README.txt (for this system, every placeholder filled in, naming
#   <FOLDER>), mapping.example.json and the plugin in <FOLDER>/brenlow.xpl.
# - The download (TPP: the name of the Touch Portal package in it): INSTALL.txt,
#   the .tpp (itself holding brenlow/entry.tp) and the same "brenlow" folder.
# The "brenlow" folder goes into Resources/plugins of a fake X-Plane folder
# whose name has a space and letters beyond ASCII, as pilots' folders do; the
# fake X-Plane loads the plugin from there and it starts listening.
#   cmake -DZIP=<file.zip> [-DTPP=<name.tpp>] -DFOLDER=lin_x64|win_x64
#         -DHOST=<brenlow-xplane-host> [-DLAUNCHER=wine] -DWORK=<scratch folder>
#         -P check_zip.cmake
# The plugin binds 127.0.0.1:5050: run it under the fixed ports' lock.
cmake_minimum_required(VERSION 3.25)

function(fail)
  message(FATAL_ERROR "${ZIP}: ${ARGV}")
endfunction()

# Entries of the zip FILE, in order, into the variable OUT.
function(list_entries file out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${file}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("cannot list ${file}: ${rc}")
  endif()
  string(STRIP "${listing}" listing)
  string(REPLACE "\n" ";" listing "${listing}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(xplane "${WORK}/X-Plane 12 Ünïcødé")
set(plugins "${xplane}/Resources/plugins")
file(MAKE_DIRECTORY ${WORK}/unpacked "${plugins}")
list_entries(${ZIP} entries)
set(expected brenlow/README.txt brenlow/mapping.example.json brenlow/${FOLDER}/brenlow.xpl)
if(TPP)
  list(PREPEND expected INSTALL.txt ${TPP})
endif()
if(NOT entries STREQUAL expected)
  fail("entries are\n  ${entries}\nexpected\n  ${expected}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
                WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack: ${rc}")
endif()

file(READ ${WORK}/unpacked/brenlow/README.txt guide)
foreach(part "Contents" "/${FOLDER}/brenlow.xpl" "Import plug-in" "mapping.json"
        "flap__0_33" "sim_map_visible" "Commands.txt" "DataRefs.txt" "Log.txt")
  string(FIND "${guide}" "${part}" at)
  if(at EQUAL -1)
    fail("brenlow/README.txt does not say \"${part}\"")
  endif()
endforeach()
if(guide MATCHES "@[A-Z_]+@")
  fail("brenlow/README.txt keeps a placeholder: ${CMAKE_MATCH_0}")
endif()

if(TPP)
  list_entries(${WORK}/unpacked/${TPP} tpp_entries)
  if(NOT "brenlow/entry.tp" IN_LIST tpp_entries)
    fail("${TPP} holds no brenlow/entry.tp: ${tpp_entries}")
  endif()
  # The two steps: import the .tpp, copy the folder into X-Plane's plugins.
  file(READ ${WORK}/unpacked/INSTALL.txt install)
  foreach(step "${TPP}" "Import plug-in" "Resources" "plugins" "brenlow/README.txt")
    string(FIND "${install}" "${step}" at)
    if(at EQUAL -1)
      fail("INSTALL.txt does not say \"${step}\":\n${install}")
    endif()
  endforeach()
endif()

file(COPY ${WORK}/unpacked/brenlow DESTINATION "${plugins}")
execute_process(COMMAND ${LAUNCHER} ${HOST} --root "${xplane}" --seconds 1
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
