# The install step, `cmake --install <build> --prefix P`:
#   P/lib/vst/            QuovaneVST.so and the helper program it starts
#   P/bin/                QuovaneLive and the plug-in scanner quovane-vstscan
#   P/share/quovane/      the factory content (skins, bank, impulses, reverbs, user guide)
#   P/share/applications/ and P/share/icons/hicolor/: the application's desktop entry and icon
# The deliverables find share/quovane from their own folder (qelFactoryFolder) and the
# plug-in finds the scanner in ../../bin. Hosts search lib/vst, not the multiarch
# library folder, so the folders are fixed rather than GNUInstallDirs'.
# QuovaneAU.so is not installed: no Linux host loads Audio Units; it stays in the
# build tree for its own tests.
# An install after a partial build (scripts/run.sh builds the application alone)
# says what to build first instead of failing on the first missing file.
set(_installed_files "$<TARGET_FILE:QuovaneVST>" "$<TARGET_FILE:QuovaneLive>" "$<TARGET_FILE:quovane-vstscan>"
  "${QUOVANE_SHARE_DIR}/skins/QuovaneKx.xrc" "${QUOVANE_SHARE_DIR}/banks/0.bank" "${QUOVANE_SHARE_DIR}/userguide.pdf")
if(TARGET quovane-vsthelper)
  list(APPEND _installed_files "$<TARGET_FILE:quovane-vsthelper>")
endif()
install(CODE "
  foreach(_file ${_installed_files})
    if(NOT EXISTS \"\${_file}\")
      message(FATAL_ERROR \"Not built yet: \${_file}\\nThe install needs the whole build first: cmake --build ${CMAKE_BINARY_DIR}\")
    endif()
  endforeach()
")
install(TARGETS QuovaneVST LIBRARY DESTINATION lib/vst)
if(TARGET quovane-vsthelper)
  install(TARGETS quovane-vsthelper RUNTIME DESTINATION lib/vst)
endif()
install(TARGETS QuovaneLive quovane-vstscan RUNTIME DESTINATION bin)
# Only what the generators make: a test or a run that used the build's folder
# as a shared folder (options, session log, lists) ships nothing of it.
install(DIRECTORY ${QUOVANE_SHARE_DIR}/banks ${QUOVANE_SHARE_DIR}/impulses ${QUOVANE_SHARE_DIR}/reverbs
  ${QUOVANE_SHARE_DIR}/resources ${QUOVANE_SHARE_DIR}/skins DESTINATION share/quovane)
install(FILES ${QUOVANE_SHARE_DIR}/userguide.pdf DESTINATION share/quovane)

foreach(_size 48 256)
  install(FILES ${QUOVANE_SHARE_DIR}/resources/icons/quovane_${_size}.png
    DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME quovane.png)
endforeach()

# The entry names the program by its absolute path: a per-user prefix's bin is often
# not on PATH. The prefix is the one given at install time, so the file is made then.
set(_desktop_in ${PROJECT_SOURCE_DIR}/standalone/quovane.desktop.in)
set(_desktop ${CMAKE_BINARY_DIR}/desktop/quovane.desktop)
install(CODE "
  set(QUOVANE_INSTALL_BIN \"\${CMAKE_INSTALL_PREFIX}/bin\")
  configure_file(\"${_desktop_in}\" \"${_desktop}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE FILES \"${_desktop}\")
")

# Removes what the last install wrote (install_manifest.txt) and our emptied folders.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files"
  VERBATIM)
