# The Windows delivery: `cpack -G ZIP` in the cross build makes ovra-<version>-win64.zip with
# ovra.exe, the static libovra and its headers, the manual page as text and the README.
set(OVRA_MANUAL_TEXT ${PROJECT_BINARY_DIR}/ovra.txt)
find_program(OVRA_MAN_PROGRAM man)
if(OVRA_MAN_PROGRAM)
  # Rendered once at build time, plain text without overstrikes, lines ending in CR LF.
  add_custom_command(OUTPUT ${OVRA_MANUAL_TEXT}
    COMMAND sh -c "MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8 '${OVRA_MAN_PROGRAM}' -l '${PROJECT_SOURCE_DIR}/ovra.1' 2>/dev/null | col -bx | sed 's/$/\\r/' > '${OVRA_MANUAL_TEXT}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/ovra.1 VERBATIM)
  add_custom_target(ovra_manual_text ALL DEPENDS ${OVRA_MANUAL_TEXT})
  install(FILES ${OVRA_MANUAL_TEXT} DESTINATION . COMPONENT program)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT program)

set(CPACK_PACKAGE_NAME ovra)
set(CPACK_PACKAGE_VENDOR "the ovra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ovra-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
