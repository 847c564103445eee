# Checks the macOS download, which nothing here can install or run:
# - its entries: INSTALL.txt, the .tpp TPP and the X-Plane folder "brenlow"
#   with mac_x64/brenlow.xpl, mapping.example.json and the guide README.txt,
#   which stands on its own (the quarantine step in it, no "see the README");
# - the plugin and the program in it are the files PLUGIN and PROGRAM (the
#   universal files the build checked);
# - the .tpp holds brenlow/ with entry.tp, whose macOS start command runs a
#   script that is in the package, and that script and the program carry the
#   run bit inside the zip (its Unix mode in the entry's external attributes),
#   so that they run as unpacked; the script starts ./brenlow.
#   cmake -DZIP=<download.zip> -DTPP=<name.tpp> -DPROGRAM=<brenlow>
#         -DPLUGIN=<brenlow.xpl> -DWORK=<scratch folder> -P check_macos_download.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
  message(FATAL_ERROR "${ZIP}: ${ARGV}")
endfunction()

# Entries of the zip FILE, in order, into OUT.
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

# The little-endian number of SIZE bytes at byte OFFSET of the hex string HEX.
function(little_endian hex offset size out)
  set(value "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The Unix modes of the zip FILE's entries, from its central directory: for
# each entry NAME the variable <OUT>_<NAME> holds the mode, or "none" when the
# entry was not made on Unix. The zip has no comment, so its end record is
# its last 22 bytes.
function(unix_modes file out)
  file(SIZE ${file} size)
  math(EXPR end "${size} - 22")
  file(READ ${file} record OFFSET ${end} LIMIT 22 HEX)
  if(NOT record MATCHES "^504b0506")
    fail("${file}: no end of central directory record in its last 22 bytes")
  endif()
  little_endian(${record} 12 4 directory_size)
  little_endian(${record} 16 4 directory_offset)
  file(READ ${file} directory OFFSET ${directory_offset} LIMIT ${directory_size} HEX)
  set(at 0)
  while(at LESS directory_size)
    math(EXPR hex_at "${at} * 2")
    string(SUBSTRING "${directory}" ${hex_at} 8 signature)
    if(NOT signature STREQUAL "504b0102")
      fail("${file}: a broken central directory at byte ${at}")
    endif()
    little_endian(${directory} "${at} + 5" 1 made_on)  # 3: Unix
    little_endian(${directory} "${at} + 28" 2 name_size)
    little_endian(${directory} "${at} + 30" 2 extra_size)
    little_endian(${directory} "${at} + 32" 2 comment_size)
    little_endian(${directory} "${at} + 40" 2 mode)  # the upper half of the attributes
    math(EXPR name_at "(${at} + 46) * 2")
    math(EXPR name_hex_size "${name_size} * 2")
    string(SUBSTRING "${directory}" ${name_at} ${name_hex_size} name_hex)
    # The names are ASCII here.
    set(name "")
    string(REGEX MATCHALL ".." bytes "${name_hex}")
    foreach(byte IN LISTS bytes)
      math(EXPR code "0x${byte}")
      string(ASCII ${code} char)
      string(APPEND name "${char}")
    endforeach()
    if(made_on EQUAL 3)
      set(${out}_${name} ${mode} PARENT_SCOPE)
    else()
      set(${out}_${name} none PARENT_SCOPE)
    endif()
    math(EXPR at "${at} + 46 + ${name_size} + ${extra_size} + ${comment_size}")
  endwhile()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
list_entries(${ZIP} entries)
set(expected INSTALL.txt ${TPP} brenlow/README.txt brenlow/mapping.example.json
             brenlow/mac_x64/brenlow.xpl)
if(NOT entries STREQUAL expected)
  fail("entries are\n  ${entries}\nexpected\n  ${expected}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack: ${rc}")
endif()

# The very files the build checked (check-macos-binary.cmake).
function(same_file packaged built)
  file(SHA256 ${packaged} packaged_hash)
  file(SHA256 ${built} built_hash)
  if(NOT packaged_hash STREQUAL built_hash)
    fail("${packaged} is not ${built}")
  endif()
endfunction()
same_file(${WORK}/brenlow/mac_x64/brenlow.xpl ${PLUGIN})
# The guide stands on its own: the way past Gatekeeper is in it, and it
# sends the pilot nowhere else.
file(READ ${WORK}/brenlow/README.txt guide)
foreach(part "for macOS" "xattr -dr com.apple.quarantine" "mac_x64/brenlow.xpl"
        "~/Documents/TouchPortal/plugins/brenlow/")
  string(FIND "${guide}" "${part}" at)
  if(at EQUAL -1)
    fail("brenlow/README.txt does not say \"${part}\"")
  endif()
endforeach()
if(guide MATCHES "@[A-Z_]+@|brenlow's README|On macOS")
  fail("brenlow/README.txt says \"${CMAKE_MATCH_0}\"")
endif()

set(tpp ${WORK}/${TPP})
list_entries(${tpp} tpp_entries)
set(expected brenlow/entry.tp brenlow/brenlow-24.png brenlow/version.json
             brenlow/start.sh brenlow/brenlow)
if(NOT tpp_entries STREQUAL expected)
  fail("${TPP}'s entries are\n  ${tpp_entries}\nexpected\n  ${expected}")
endif()
file(MAKE_DIRECTORY ${WORK}/tpp)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${tpp}
                WORKING_DIRECTORY ${WORK}/tpp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cannot unpack ${TPP}: ${rc}")
endif()
same_file(${WORK}/tpp/brenlow/brenlow ${PROGRAM})

# Touch Portal on macOS runs plugin_start_cmd_mac, with %TP_PLUGIN_FOLDER% its
# plugins folder (ending with "/"), into which it unpacked the .tpp.
file(READ ${WORK}/tpp/brenlow/entry.tp entry)
string(JSON command ERROR_VARIABLE json_error GET "${entry}" plugin_start_cmd_mac)
if(json_error)
  fail("${TPP}: entry.tp has no plugin_start_cmd_mac: ${json_error}")
endif()
if(NOT command MATCHES "^sh %TP_PLUGIN_FOLDER%([^ ]+)$")
  fail("${TPP}: the macOS start command is '${command}', not sh <script in the plugin folder>")
endif()
set(script ${CMAKE_MATCH_1})
if(NOT script IN_LIST tpp_entries)
  fail("${TPP}: the macOS start command runs ${script}, which is not in the package")
endif()
file(READ ${WORK}/tpp/${script} script_text)
if(NOT script_text MATCHES "\nexec \\./brenlow\n")
  fail("${TPP}: ${script} does not start ./brenlow")
endif()

unix_modes(${tpp} mode)
foreach(name ${script} brenlow/brenlow)
  set(value "${mode_${name}}")
  if(NOT value MATCHES "^[0-9]+$")
    fail("${TPP}: ${name} has no Unix mode in the zip")
  endif()
  math(EXPR owner_runs "${value} & 64")  # 0100, the owner's run bit
  math(EXPR owner "(${value} >> 6) & 7")
  math(EXPR group "(${value} >> 3) & 7")
  math(EXPR others "${value} & 7")
  set(shown "0${owner}${group}${others}")
  if(owner_runs EQUAL 0)
    fail("${TPP}: ${name} is not executable in the zip (mode ${shown})")
  endif()
  message(STATUS "${TPP}: ${name} mode ${shown}")
endforeach()
message(STATUS "${ZIP}: ${entries}; ${TPP}: ${tpp_entries}; starts with '${command}'")
file(REMOVE_RECURSE ${WORK})
