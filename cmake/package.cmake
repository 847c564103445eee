# The Touch Portal package: brenlow-<version>-<platform>.tpp, a zip whose one
# root folder, brenlow/, holds entry.tp (made from package/entry.tp.in), the
# icon, version.json, start.sh and the program. Built with CMake alone (cmake -E tar --format=zip), so a fresh
# machine needs no zip program. Entry names use "/" on every host.
#
#   brenlow_add_tpp(NAME <build target> PROGRAM <executable target>
#                   PLATFORM <suffix, e.g. linux-x86_64 or windows-x86_64>)
#
# adds the build target NAME, which writes ${CMAKE_BINARY_DIR}/brenlow-
# ${PROJECT_VERSION}-<suffix>.tpp. The program keeps its file name (brenlow or
# brenlow.exe): entry.tp starts brenlow.exe on Windows and start.sh, which runs
# ./brenlow, on macOS and Linux, so one entry.tp serves every package.
#
# This file adds the target "tpp" for the program of this build, with the
# platform BRENLOW_PACKAGE_PLATFORM (default: system-processor, lower case).

# version.json carries the project's version; the demo and the tests use this
# copy too.
configure_file(${CMAKE_CURRENT_LIST_DIR}/../package/version.json.in
               ${CMAKE_BINARY_DIR}/package/version.json @ONLY)

# entry.tp's "version" is the project's version as one integer, which Touch
# Portal compares to tell a newer package: major * 10000 + minor * 100 + patch
# (1.2.3 is 10203). Minor and patch must stay below 100 for the order to hold.
if(PROJECT_VERSION_MINOR GREATER 99 OR PROJECT_VERSION_PATCH GREATER 99)
  message(FATAL_ERROR "entry.tp's version needs minor and patch below 100: "
                      "${PROJECT_VERSION}")
endif()
math(EXPR BRENLOW_TP_VERSION
     "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/../package/entry.tp.in
               ${CMAKE_BINARY_DIR}/package/entry.tp @ONLY)

function(brenlow_add_tpp)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;PROGRAM;PLATFORM" "")
  if(NOT arg_NAME OR NOT arg_PROGRAM OR NOT arg_PLATFORM)
    message(FATAL_ERROR "brenlow_add_tpp needs NAME, PROGRAM and PLATFORM")
  endif()
  set(source ${PROJECT_SOURCE_DIR}/package)
  set(generated ${CMAKE_BINARY_DIR}/package)
  set(stage ${CMAKE_BINARY_DIR}/tpp-${arg_PLATFORM})
  set(tpp ${CMAKE_BINARY_DIR}/brenlow-${PROJECT_VERSION}-${arg_PLATFORM}.tpp)
  set(program_name $<TARGET_FILE_NAME:${arg_PROGRAM}>)
  file(MAKE_DIRECTORY ${stage})
  # A stripped copy in the package; the build keeps its symbols.
  set(strip_step "")
  if(CMAKE_STRIP)
    set(strip_step COMMAND ${CMAKE_STRIP} brenlow/${program_name})
  endif()
  add_custom_command(
    OUTPUT ${tpp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/brenlow
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/brenlow
    COMMAND ${CMAKE_COMMAND} -E copy
            ${generated}/entry.tp ${source}/brenlow-24.png ${source}/start.sh
            ${generated}/version.json $<TARGET_FILE:${arg_PROGRAM}>
            ${stage}/brenlow/
    ${strip_step}
    # Files listed one by one, in a fixed order, with a fixed modification
    # date. Two packagings of the same inputs still differ in the zip's extra
    # fields, which carry each file's access and change times (cmake -E tar
    # sets only the modification time).
    COMMAND ${CMAKE_COMMAND} -E tar cf ${tpp} --format=zip
            "--mtime=1980-01-02 00:00:00Z"
            brenlow/entry.tp brenlow/brenlow-24.png brenlow/version.json
            brenlow/start.sh brenlow/${program_name}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${arg_PROGRAM} ${generated}/entry.tp ${source}/brenlow-24.png
            ${source}/start.sh ${generated}/version.json
    COMMENT "Packaging ${tpp}"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS ${tpp})
  set_target_properties(${arg_NAME} PROPERTIES BRENLOW_FILE ${tpp})
endfunction()

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" default_platform)
string(REPLACE "amd64" "x86_64" default_platform "${default_platform}")
set(BRENLOW_PACKAGE_PLATFORM "${default_platform}" CACHE STRING
    "Platform suffix of the .tpp file name")
brenlow_add_tpp(NAME tpp PROGRAM brenlow PLATFORM ${BRENLOW_PACKAGE_PLATFORM})

# Where the guide (package/GUIDE.txt.in) sends a pilot with a problem.
set(BRENLOW_REPORT_TO "the place you downloaded brenlow from" CACHE STRING
    "Where the download's guide asks pilots to report a problem")

# The X-Plane package: brenlow-xplane-<version>-<platform>.zip, a zip whose one
# root folder, brenlow/, is the folder a pilot copies into
# X-Plane/Resources/plugins: the plugin in brenlow/<FOLDER>/brenlow.xpl
# (lin_x64, win_x64, mac_x64), the guide brenlow/README.txt (made from
# package/GUIDE.txt.in for that system, so that every download carries it)
# and brenlow/mapping.example.json.
#
#   brenlow_add_xplane_zip(NAME <build target> PLUGIN <module target>
#                          FOLDER <lin_x64|win_x64> PLATFORM <suffix>)
function(brenlow_add_xplane_zip)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;PLUGIN;FOLDER;PLATFORM" "")
  if(NOT arg_NAME OR NOT arg_PLUGIN OR NOT arg_FOLDER OR NOT arg_PLATFORM)
    message(FATAL_ERROR "brenlow_add_xplane_zip needs NAME, PLUGIN, FOLDER and PLATFORM")
  endif()
  set(example ${PROJECT_SOURCE_DIR}/xplane/mapping.example.json)
  set(stage ${CMAKE_BINARY_DIR}/xplane-zip-${arg_PLATFORM})
  set(zip ${CMAKE_BINARY_DIR}/brenlow-xplane-${PROJECT_VERSION}-${arg_PLATFORM}.zip)
  file(MAKE_DIRECTORY ${stage})
  # The guide, in the words of the system the plugin is for.
  set(BRENLOW_XPL_FOLDER ${arg_FOLDER})
  set(BRENLOW_TPP_NAME brenlow-${PROJECT_VERSION}-${arg_PLATFORM}.tpp)
  set(BRENLOW_DOWNLOAD_NAME brenlow-${PROJECT_VERSION}-${arg_PLATFORM}.zip)
  set(BRENLOW_GUIDE_FIRST "")
  set(BRENLOW_GUIDE_TROUBLE "")
  set(newlines UNIX)
  if(arg_FOLDER STREQUAL "win_x64")
    set(BRENLOW_GUIDE_OS "Windows")
    set(BRENLOW_GUIDE_TP_FOLDER "%APPDATA%\\TouchPortal\\plugins\\brenlow\\")
    set(BRENLOW_GUIDE_TP_LOG "%APPDATA%\\TouchPortal\\log.txt")
    set(BRENLOW_GUIDE_SETTINGS "%APPDATA%\\brenlow\\")
    set(newlines CRLF)
  elseif(arg_FOLDER STREQUAL "mac_x64")
    set(BRENLOW_GUIDE_OS "macOS")
    set(BRENLOW_GUIDE_TP_FOLDER "~/Documents/TouchPortal/plugins/brenlow/")
    set(BRENLOW_GUIDE_TP_LOG "~/Documents/TouchPortal/log.txt")
    set(BRENLOW_GUIDE_SETTINGS "~/Library/Application Support/brenlow/")
    string(CONCAT BRENLOW_GUIDE_FIRST
      "   - macOS 11.0 (Big Sur) or later, on Apple silicon or Intel. This\n"
      "     macOS download is experimental: built and checked, not yet run on a\n"
      "     Mac. Please tell us how it went, working or not (section 9).\n"
      "   - Before installing: your browser marked the download as quarantined,\n"
      "     and macOS runs nothing so marked that no registered developer\n"
      "     signed. Clear the mark from the unpacked folder in Terminal (drag\n"
      "     the folder into the Terminal window to type its path):\n\n"
      "        xattr -dr com.apple.quarantine ~/Downloads/brenlow-${PROJECT_VERSION}-${arg_PLATFORM}\n\n"
      "     The plugin goes in mac_x64 on every Mac, Apple silicon included.\n")
    string(CONCAT BRENLOW_GUIDE_TROUBLE
      "   - Nothing loads, and Log.txt says that X-Plane could not load\n"
      "     brenlow.xpl: the quarantine mark is still there (section 1).\n")
  else()
    set(BRENLOW_GUIDE_OS "Linux")
    set(BRENLOW_GUIDE_TP_FOLDER "TouchPortal/plugins/brenlow/ in your home")
    set(BRENLOW_GUIDE_TP_LOG "TouchPortal/log.txt in your home")
    set(BRENLOW_GUIDE_SETTINGS "~/.config/brenlow/ ($XDG_CONFIG_HOME/brenlow/ when that is set)")
  endif()
  set(guide ${stage}/README.txt)
  configure_file(${PROJECT_SOURCE_DIR}/package/GUIDE.txt.in ${guide}
                 @ONLY NEWLINE_STYLE ${newlines})
  set(strip_step "")
  if(CMAKE_STRIP)
    set(strip_step COMMAND ${CMAKE_STRIP} --strip-unneeded brenlow/${arg_FOLDER}/brenlow.xpl)
  endif()
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/brenlow
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/brenlow/${arg_FOLDER}
    COMMAND ${CMAKE_COMMAND} -E copy ${example} ${guide} ${stage}/brenlow/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_PLUGIN}>
            ${stage}/brenlow/${arg_FOLDER}/brenlow.xpl
    ${strip_step}
    # In a fixed order, with a fixed modification date (see brenlow_add_tpp).
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
            "--mtime=1980-01-02 00:00:00Z"
            brenlow/README.txt brenlow/mapping.example.json
            brenlow/${arg_FOLDER}/brenlow.xpl
    WORKING_DIRECTORY ${stage}
    DEPENDS ${arg_PLUGIN} ${example} ${guide}
    COMMENT "Packaging ${zip}"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS ${zip})
  # For brenlow_add_download: the staged "brenlow" folder and its plugin.
  set_target_properties(${arg_NAME} PROPERTIES
    BRENLOW_FILE ${zip} BRENLOW_STAGE ${stage} BRENLOW_FOLDER ${arg_FOLDER})
endfunction()

# The download: brenlow-<version>-<platform>.zip, everything a pilot of that
# platform needs, side by side at the top: INSTALL.txt (made from
# package/INSTALL.txt.in; CR LF line ends in the Windows download), the Touch
# Portal package and the X-Plane folder "brenlow", each as the two functions
# above stage them.
#
#   brenlow_add_download(NAME <build target> TPP <brenlow_add_tpp's target>
#                        XPLANE_ZIP <brenlow_add_xplane_zip's target>
#                        PLATFORM <suffix>)
function(brenlow_add_download)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TPP;XPLANE_ZIP;PLATFORM" "")
  if(NOT arg_NAME OR NOT arg_TPP OR NOT arg_XPLANE_ZIP OR NOT arg_PLATFORM)
    message(FATAL_ERROR "brenlow_add_download needs NAME, TPP, XPLANE_ZIP and PLATFORM")
  endif()
  get_target_property(tpp ${arg_TPP} BRENLOW_FILE)
  get_target_property(xplane_zip ${arg_XPLANE_ZIP} BRENLOW_FILE)
  get_target_property(xplane_stage ${arg_XPLANE_ZIP} BRENLOW_STAGE)
  get_target_property(folder ${arg_XPLANE_ZIP} BRENLOW_FOLDER)
  get_filename_component(tpp_name ${tpp} NAME)
  set(stage ${CMAKE_BINARY_DIR}/download-${arg_PLATFORM})
  set(zip ${CMAKE_BINARY_DIR}/brenlow-${PROJECT_VERSION}-${arg_PLATFORM}.zip)
  set(BRENLOW_TPP_NAME ${tpp_name})
  set(BRENLOW_XPL_FOLDER ${folder})
  if(WIN32)
    set(newlines CRLF)
  else()
    set(newlines UNIX)
  endif()
  # What comes before the two steps: in the macOS cross build's download,
  # that it is not yet tried on a Mac, and the way past Gatekeeper.
  set(BRENLOW_INSTALL_FIRST "")
  if(APPLE AND BRENLOW_ZIG)
    string(CONCAT BRENLOW_INSTALL_FIRST
      "This macOS download is experimental: built and checked on Linux, not\n"
      "yet run on a Mac. It needs macOS 11.0 or later. Your browser marked it\n"
      "as quarantined, and macOS runs nothing so marked that no registered\n"
      "developer signed: first clear the mark, in Terminal (drag this folder\n"
      "into the Terminal window to type its path):\n\n"
      "   xattr -dr com.apple.quarantine <this folder>\n\n"
      "Please tell us how it went, working or not: brenlow/README.txt, the\n"
      "guide, says what to send (its section 9).\n\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/package/INSTALL.txt.in ${stage}/INSTALL.txt
                 @ONLY NEWLINE_STYLE ${newlines})
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/brenlow ${stage}/${tpp_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${tpp} ${stage}/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${xplane_stage}/brenlow ${stage}/brenlow
    # In a fixed order, with a fixed modification date (see brenlow_add_tpp).
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
            "--mtime=1980-01-02 00:00:00Z"
            INSTALL.txt ${tpp_name}
            brenlow/README.txt brenlow/mapping.example.json brenlow/${folder}/brenlow.xpl
    WORKING_DIRECTORY ${stage}
    DEPENDS ${tpp} ${xplane_zip} ${stage}/INSTALL.txt
    COMMENT "Packaging ${zip}"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS ${zip})
  add_dependencies(${arg_NAME} ${arg_TPP} ${arg_XPLANE_ZIP})
endfunction()
