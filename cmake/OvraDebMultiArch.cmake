# Run by CPack after it built the packages: the library packages (libovra1, libovra-physfs1,
# libovra-sdl1) get "Multi-Arch: same" in their control file, so that those of several
# architectures install side by side. Each is unpacked, given the field and built again.
find_program(OVRA_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file "${deb}" NAME)
  if(NOT file MATCHES "^libovra(-[a-z]+)?[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/multiarch/${file}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}/multiarch")
  execute_process(COMMAND ${OVRA_DPKG_DEB} -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "Architecture: ([^\n]*)\n" "Architecture: \\1\nMulti-Arch: same\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND ${OVRA_DPKG_DEB} --root-owner-group -Zgzip -b "${tree}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
