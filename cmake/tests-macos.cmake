# The macOS cross build's checks, in its universal build
# (BRENLOW_MACOS_OTHER_SLICE): what can be checked of Mach-O files without a
# Mac. Nothing here runs them.
enable_testing()
find_program(BRENLOW_OTOOL llvm-otool-14 REQUIRED)
find_program(BRENLOW_MACOS_NM llvm-nm-14 REQUIRED)
# Both products: universal, for macOS ${BRENLOW_MACOS_MIN} or older, needing
# libSystem only, the arm64 slices signed; the plugin exporting its five entry
# points and leaving only libSystem's symbols and XPLM functions undefined.
foreach(product IN ITEMS program:brenlow plugin:brenlow_xpl)
  string(REPLACE ":" ";" parts ${product})
  list(GET parts 0 kind)
  list(GET parts 1 target)
  add_test(NAME macos.${kind}_structure
    COMMAND ${CMAKE_COMMAND} -DLIPO=${BRENLOW_LIPO} -DOTOOL=${BRENLOW_OTOOL}
      -DNM=${BRENLOW_MACOS_NM} -DFILE=$<TARGET_FILE:${target}> -DKIND=${kind}
      -DMINOS=${BRENLOW_MACOS_MIN} -DWORK=${CMAKE_BINARY_DIR}/macos-check-${kind}
      -P ${CMAKE_CURRENT_LIST_DIR}/check-macos-binary.cmake)
endforeach()
# The download holds those very files, and the .tpp starts on macOS.
add_test(NAME macos.download_layout
  COMMAND ${CMAKE_COMMAND}
    -DZIP=${CMAKE_BINARY_DIR}/brenlow-${PROJECT_VERSION}-${BRENLOW_PACKAGE_PLATFORM}.zip
    -DTPP=brenlow-${PROJECT_VERSION}-${BRENLOW_PACKAGE_PLATFORM}.tpp
    -DPROGRAM=$<TARGET_FILE:brenlow> -DPLUGIN=$<TARGET_FILE:brenlow_xpl>
    -DWORK=${CMAKE_BINARY_DIR}/download-test
    -P ${PROJECT_SOURCE_DIR}/package/check_macos_download.cmake)
