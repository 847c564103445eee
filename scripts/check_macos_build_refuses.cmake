# scripts/macos-build stops with one line on standard error and a non-zero
# exit, before building anything, when
# - its zig is not the one cmake/zig.sha256 records (a zig there that was
#   changed or swapped): it must never run it;
# - the npm package cannot be installed (npm fails, e.g. the package is gone).
# Neither case reaches the network or apt: a fake npm stands in.
#   cmake -DSCRIPT=<scripts/macos-build> -DRECORD=<cmake/zig.sha256>
#         -DWORK=<scratch folder> -P check_macos_build_refuses.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin)
# Where the script keeps the package, by its recorded name.
file(STRINGS ${RECORD} package REGEX "^package ")
string(REGEX REPLACE "^package " "" package "${package}")
string(REGEX REPLACE "[@/]" "_" folder "npm-${package}")
string(REGEX REPLACE "@[^@/]+$" "" name "${package}")

# A fake npm that fails as for a package the registry does not have.
file(WRITE ${WORK}/bin/npm "#!/bin/sh\necho 'npm error 404 Not Found' >&2\nexit 1\n")
file(CHMOD ${WORK}/bin/npm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# case: the cache folder holds (a zig?); the line on standard error must say
foreach(case IN ITEMS "swapped zig|.* has SHA-256 [0-9a-f]+, not [0-9a-f]+ as .* says: not using it"
                      "no zig|cannot install the npm package ${package}")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 expected)
  set(cache ${WORK}/cache)
  file(REMOVE_RECURSE ${cache} ${WORK}/build-mac ${WORK}/build-mac-x86_64 ${WORK}/ran)
  if(what STREQUAL "swapped zig")
    set(zig ${cache}/${folder}/node_modules/${name}/zig)
    file(WRITE ${zig} "#!/bin/sh\ntouch ${WORK}/ran\necho 0.11.0\n")
    file(CHMOD ${zig} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CACHE_HOME BRENLOW_CACHE_DIR=${cache}
            BRENLOW_BUILD_DIR=${WORK}/build "PATH=${WORK}/bin:$ENV{PATH}"
            bash ${SCRIPT}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  string(REGEX MATCHALL "[^\n]+" lines "${err}")
  list(LENGTH lines count)
  if(rc EQUAL 0 OR NOT count EQUAL 1 OR NOT err MATCHES "^macos-build: ${expected}")
    message(FATAL_ERROR "${what}: expected a non-zero exit and one line "
                        "'macos-build: ${expected}', got ${rc} and:\n${err}")
  endif()
  if(EXISTS ${WORK}/ran)
    message(FATAL_ERROR "${what}: the zig that is not the recorded one ran")
  endif()
  if(EXISTS ${WORK}/build-mac OR EXISTS ${WORK}/build-mac-x86_64)
    message(FATAL_ERROR "${what}: it went on to build")
  endif()
  message(STATUS "${what}: ${err}")
endforeach()
file(REMOVE_RECURSE ${WORK})
