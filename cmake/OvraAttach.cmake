# ovra_attach(): gives a program target its files, as a build step.
#
#   ovra_attach(TARGET game FILES file... [BASE_DIR dir] [OUTPUT file]
#               [INSTALL_DESTINATION dir [COMPONENT component]])
#
# Builds OUTPUT (default: <build dir>/attached/<the target's file name>), a copy of the target's
# program with FILES stored behind it. It depends on the target and on every file, so changing
# an asset makes it again. FILES (relative to the current source directory, as elsewhere in
# CMake) are stored by their paths relative to BASE_DIR (default: the current source
# directory), in upper case, as `ovra c` stores them: assets/images/logo.bmp with BASE_DIR
# assets is IMAGES\LOGO.BMP. The step prints nothing
# unless it fails (then ovra's own message, and the build fails) or the environment has VERBOSE
# set (`make VERBOSE=1`, `cmake --build . --verbose` with Makefiles).
#
# Stripping a program removes its stored files with the rest of what follows the program's own
# bytes. So attach after stripping, never before: with INSTALL_DESTINATION, the target itself is
# installed there (stripped by `cmake --install --strip` and by CPack's CPACK_STRIP_FILES) and
# the files are attached to the installed program afterwards. Packaging tools that strip the
# installed tree later on (Debian's dh_strip) must leave that program alone
# (`dh_strip -Xgame`) or run after the attach.
#
# The ovra program it runs: OVRA_EXECUTABLE (a cache variable; in the ovra tree itself, the ovra
# target; else found beside this file's installed prefix or on PATH). For a cross build it is the
# build machine's ovra.
include_guard(GLOBAL)

# Kept as a global property: the function may be called from any directory of the project, also
# above the one that included this file (a project that adds ovra as a subdirectory).
set_property(GLOBAL PROPERTY OVRA_ATTACH_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(_OVRA_ATTACH_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(NOT OVRA_EXECUTABLE AND (NOT TARGET ovra OR CMAKE_CROSSCOMPILING))
  # Installed as <prefix>/lib/<arch>/cmake/ovra or <prefix>/lib/cmake/ovra: the prefix's bin first.
  find_program(OVRA_EXECUTABLE ovra
    HINTS "${_OVRA_ATTACH_DIR}/../../../bin" "${_OVRA_ATTACH_DIR}/../../../../bin"
    NO_CMAKE_FIND_ROOT_PATH
    DOC "The ovra program that ovra_attach() runs")
endif()

function(ovra_attach)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;BASE_DIR;OUTPUT;INSTALL_DESTINATION;COMPONENT" "FILES")
  get_property(_OVRA_ATTACH_DIR GLOBAL PROPERTY OVRA_ATTACH_DIR)
  if(NOT arg_TARGET OR NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "ovra_attach: TARGET must name a program target (got \"${arg_TARGET}\")")
  endif()
  if(NOT arg_FILES)
    message(FATAL_ERROR "ovra_attach: no FILES for ${arg_TARGET}")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ovra_attach: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_BASE_DIR)
    set(arg_BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  get_filename_component(base "${arg_BASE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")

  if(TARGET ovra AND NOT OVRA_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)  # ovra.exe does not run here
    set(ovra "$<TARGET_FILE:ovra>")
    set(ovra_dependency ovra)
  elseif(OVRA_EXECUTABLE)
    set(ovra "${OVRA_EXECUTABLE}")
    set(ovra_dependency "${OVRA_EXECUTABLE}")
  else()
    message(FATAL_ERROR "ovra_attach: the ovra program was not found; set OVRA_EXECUTABLE")
  endif()

  # The files as absolute paths (to depend on) and relative to the base (as stored).
  set(absolute "")
  set(relative "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH name "${base}" "${path}")
    if(name MATCHES "^\\.\\./" OR IS_ABSOLUTE "${name}")
      message(FATAL_ERROR "ovra_attach: ${file} is not inside BASE_DIR ${base}")
    endif()
    list(APPEND absolute "${path}")
    list(APPEND relative "${name}")
  endforeach()

  if(NOT arg_OUTPUT)
    get_target_property(name ${arg_TARGET} OUTPUT_NAME)
    if(NOT name)
      set(name ${arg_TARGET})
    endif()
    set(arg_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/attached/${name}${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_name "${output}" NAME)
  # The names, one a line (a list would not survive the command line).
  set(list "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.ovra-files")
  list(JOIN relative "\n" lines)
  file(CONFIGURE OUTPUT "${list}" CONTENT "${lines}\n" @ONLY)

  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -D "OVRA=${ovra}" -D "PROGRAM=$<TARGET_FILE:${arg_TARGET}>" -D "OUTPUT=${output}"
            -D "BASE_DIR=${base}" -D "LIST=${list}" -P "${_OVRA_ATTACH_DIR}/OvraAttachRun.cmake"
    DEPENDS ${arg_TARGET} ${absolute} ${ovra_dependency} "${list}" "${_OVRA_ATTACH_DIR}/OvraAttachRun.cmake"
    COMMENT "Attaching ${arg_TARGET}'s files: ${output_name}"
    VERBATIM)
  add_custom_target(${arg_TARGET}_attached ALL DEPENDS "${output}")

  if(arg_INSTALL_DESTINATION)
    if(NOT arg_COMPONENT)
      set(arg_COMPONENT "${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME}")
      if(NOT arg_COMPONENT)
        set(arg_COMPONENT Unspecified)
      endif()
    endif()
    # The target first (stripped with --strip), then its files behind what was installed.
    install(TARGETS ${arg_TARGET} RUNTIME DESTINATION "${arg_INSTALL_DESTINATION}" COMPONENT ${arg_COMPONENT})
    set(installed "${arg_INSTALL_DESTINATION}/$<TARGET_FILE_NAME:${arg_TARGET}>")
    install(CODE "
      set(installed \"${installed}\")
      if(NOT IS_ABSOLUTE \"\${installed}\")
        set(installed \"\${CMAKE_INSTALL_PREFIX}/\${installed}\")
      endif()
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"OVRA=${ovra}\" -D \"PROGRAM=\$ENV{DESTDIR}\${installed}\"
        -D \"OUTPUT=\$ENV{DESTDIR}\${installed}\" -D \"BASE_DIR=${base}\" -D \"LIST=${list}\"
        -P \"${_OVRA_ATTACH_DIR}/OvraAttachRun.cmake\" RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR \"ovra_attach: attaching the files to \$ENV{DESTDIR}\${installed} failed\")
      endif()
      message(STATUS \"Attached: \$ENV{DESTDIR}\${installed}\")"
      COMPONENT ${arg_COMPONENT})
  endif()
endfunction()
