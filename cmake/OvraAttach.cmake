# ovra_attach(): gives a program target its files, as a build step.
#
#   ovra_attach(TARGET game [FILES file...] [DIRECTORY dir...] [BASE_DIR dir] [OUTPUT file]
#               [INSTALL_DESTINATION dir [COMPONENT component]])
#
# Builds OUTPUT (default: <build dir>/attached/<the target's file name>), a copy of the target's
# program with exactly the files named stored behind it. TARGET is an executable target of the
# project. FILES names files one by one; DIRECTORY stores every file of a tree (but the hidden
# ones, whose names begin with '.'), and CMake looks again at each build, so that a file added
# or removed is attached again, as a file changed is. Paths are relative to the current source
# directory, as elsewhere in CMake; the files are stored by their paths relative to BASE_DIR
# (default: the current source directory), in upper case, as `ovra c` stores them:
# assets/images/logo.bmp with BASE_DIR assets is IMAGES\LOGO.BMP. Each file is stored under its
# own name whatever its spelling (a name that begins with '-', or holds '?' or '*').
#
# What the format cannot store fails the configure step with a message that names the file and
# the rule: a file that is not there, a directory in FILES, a file listed twice, a hidden file,
# two files of one DOS name (Hero.png and hero.png), a name with no DOS form, ':' or '\' in a
# name, a stored name of more than 253 characters, more than 65,535 bytes of names, more than
# 32,767 files, more than 2 GiB. (Where ovra is built in the same project, it cannot run at
# configure time: the names that only ovra can judge, those beyond ASCII, fail the build instead.)
# The step prints nothing unless it fails (then ovra's own message, and the build fails) or the
# environment has VERBOSE set (`make VERBOSE=1`, `cmake --build . --verbose` with Makefiles).
#
# A program target may be attached several times, each with its own OUTPUT (a demo and the full
# game). The attached program's path is the target property OVRA_ATTACHED_FILE: of the program
# target (its first attachment) and of each attachment's own target, <TARGET>_attached, then
# <TARGET>_attached_2, ...:
#   add_test(NAME game COMMAND $<TARGET_PROPERTY:game,OVRA_ATTACHED_FILE> --self-test)
#
# Stripping a program removes its stored files with the rest of what follows the program's own
# bytes. So attach after stripping, never before: with INSTALL_DESTINATION, the target itself is
# installed there (stripped by `cmake --install --strip` and by CPack's CPACK_STRIP_FILES), every
# time afresh from the build, and the files are attached to the installed program afterwards,
# as the last step of the install, so that an install(TARGETS) of the project's own that puts the
# same program there, or elsewhere, cannot leave it without its files (a copy elsewhere is
# attached too). Packaging tools that strip the installed tree later on (Debian's dh_strip) must
# leave that program alone (`dh_strip -Xgame`) or run after the attach. A program signed for
# Windows (Authenticode) is signed after the attach: ovra refuses to change a signed program.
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
include("${_OVRA_ATTACH_DIR}/OvraAttachCheck.cmake")

function(ovra_attach)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;BASE_DIR;OUTPUT;INSTALL_DESTINATION;COMPONENT"
    "FILES;DIRECTORY")
  get_property(_OVRA_ATTACH_DIR GLOBAL PROPERTY OVRA_ATTACH_DIR)
  _ovra_attach_check_target("${arg_TARGET}")
  if(NOT arg_FILES AND NOT arg_DIRECTORY)
    message(FATAL_ERROR "ovra_attach: no FILES and no DIRECTORY for ${arg_TARGET}")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ovra_attach: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_BASE_DIR)
    set(arg_BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  get_filename_component(base "${arg_BASE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  _ovra_attach_program(ovra ovra_dependency)

  # Each attachment of a target has its own target, list and OUTPUT.
  get_property(count TARGET ${arg_TARGET} PROPERTY OVRA_ATTACH_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${arg_TARGET} PROPERTY OVRA_ATTACH_COUNT ${count})
  set(attached ${arg_TARGET}_attached)
  if(count GREATER 1)
    set(attached ${arg_TARGET}_attached_${count})
  endif()
  _ovra_attach_output(output "${arg_TARGET}" "${arg_OUTPUT}" ${attached})
  get_filename_component(output_name "${output}" NAME)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/ovra-attach/${attached}")

  # The files: absolute paths (to depend on) and stored paths, one a line in the list.
  _ovra_attach_gather(absolute relative "${base}" "${arg_FILES}" "${arg_DIRECTORY}")
  _ovra_attach_check_names("${relative}" "${absolute}")
  set(list "${work}/files.txt")
  list(JOIN relative "\n" lines)
  file(CONFIGURE OUTPUT "${list}" CONTENT "${lines}\n" @ONLY)
  if(NOT "${ovra}" MATCHES "^\\$<")  # an ovra that runs now: it judges every name
    _ovra_attach_probe("${ovra}" "${work}" "${list}" "${arg_TARGET}")
  endif()

  set(run -D "OVRA=${ovra}" -D "BASE_DIR=${base}" -D "LIST=${list}" -P "${_OVRA_ATTACH_DIR}/OvraAttachRun.cmake")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${arg_TARGET}>" -D "OUTPUT=${output}"
            -D "DONE=${work}/done" ${run}
    # Fails without a word of its own when the step did not finish (ovra said why).
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/done" "${work}/done"
    DEPENDS ${arg_TARGET} ${absolute} ${ovra_dependency} "${list}" "${_OVRA_ATTACH_DIR}/OvraAttachRun.cmake"
    COMMENT "Attaching ${arg_TARGET}'s files: ${output_name}"
    VERBATIM)
  add_custom_target(${attached} ALL DEPENDS "${output}")
  set_property(TARGET ${attached} PROPERTY OVRA_ATTACHED_FILE "${output}")
  if(count EQUAL 1)
    set_property(TARGET ${arg_TARGET} PROPERTY OVRA_ATTACHED_FILE "${output}")
  endif()

  if(arg_INSTALL_DESTINATION)
    if(NOT arg_COMPONENT)
      set(arg_COMPONENT "${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME}")
      if(NOT arg_COMPONENT)
        set(arg_COMPONENT Unspecified)
      endif()
    endif()
    get_property(installs GLOBAL PROPERTY OVRA_ATTACH_INSTALLS)
    if(NOT installs)
      set(installs 0)
      # The last install rules of the project, so that no other rule comes after them.
      cmake_language(EVAL CODE "
        cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL cmake_policy GET CMP0082 _ovra_attach_cmp0082)
        cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL _ovra_attach_install_all)")
    endif()
    math(EXPR installs "${installs} + 1")
    set_property(GLOBAL PROPERTY OVRA_ATTACH_INSTALLS ${installs})
    set_property(GLOBAL PROPERTY OVRA_ATTACH_INSTALL_${installs}
      "${arg_TARGET}" "${arg_INSTALL_DESTINATION}" "${arg_COMPONENT}" "${work}")
    set_property(GLOBAL PROPERTY OVRA_ATTACH_INSTALL_RUN_${installs} "${run}")
  endif()
endfunction()

# The install rules of every attachment, at the end of the top-level directory. Before CMake
# 3.14's policies (CMP0082), the rules of its subdirectories come after these.
function(_ovra_attach_install_all)
  get_property(subdirectories DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  if(NOT _ovra_attach_cmp0082 STREQUAL "NEW" AND subdirectories)
    message(WARNING "ovra_attach: this project's policies are older than CMake 3.14's, so the install "
      "rules of its subdirectories run after those of ovra_attach's INSTALL_DESTINATION: an "
      "install(TARGETS) there of an attached program installs it without its files. "
      "cmake_minimum_required(VERSION 3.14) or later (or cmake_policy(SET CMP0082 NEW)) puts the "
      "rules in order.")
  endif()
  get_property(installs GLOBAL PROPERTY OVRA_ATTACH_INSTALLS)
  foreach(index RANGE 1 ${installs})
    get_property(arguments GLOBAL PROPERTY OVRA_ATTACH_INSTALL_${index})
    get_property(run GLOBAL PROPERTY OVRA_ATTACH_INSTALL_RUN_${index})
    _ovra_attach_install(${arguments} "${run}")
  endforeach()
endfunction()

# The rules that install the target at destination, afresh from the build (stripped with
# --strip), then attach its files there, and to every other copy of it that the install put
# elsewhere by a rule of the project's own.
function(_ovra_attach_install target destination component work run)
  install(CODE "set(_ovra_always \"\$ENV{CMAKE_INSTALL_ALWAYS}\")\nset(ENV{CMAKE_INSTALL_ALWAYS} 1)"
    COMPONENT ${component})
  install(TARGETS ${target} RUNTIME DESTINATION "${destination}" COMPONENT ${component})
  set(installed "${destination}/$<TARGET_FILE_NAME:${target}>")
  string(REPLACE ";" "\" \"" run_arguments "${run}")
  # Written by file(GENERATE), which expands $<...> whatever the project's policies (install(CODE)
  # does not before CMake 3.14's policies).
  file(GENERATE OUTPUT "${work}/install-$<CONFIG>.cmake" CONTENT "
    set(ENV{CMAKE_INSTALL_ALWAYS} \"\${_ovra_always}\")
    set(installed \"${installed}\")
    if(NOT IS_ABSOLUTE \"\${installed}\")
      set(installed \"\${CMAKE_INSTALL_PREFIX}/\${installed}\")
    endif()
    set(installed \"\$ENV{DESTDIR}\${installed}\")
    set(copies \"\")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)  # as installed, without DESTDIR
      set(file \"\$ENV{DESTDIR}\${file}\")
      get_filename_component(name \"\${file}\" NAME)
      if(name STREQUAL \"$<TARGET_FILE_NAME:${target}>\" AND NOT file STREQUAL installed AND EXISTS \"\${file}\")
        execute_process(COMMAND \"${CMAKE_COMMAND}\" -E compare_files \"\${file}\" \"\${installed}\" RESULT_VARIABLE differ)
        if(differ EQUAL 0)
          list(APPEND copies \"\${file}\")
        endif()
      endif()
    endforeach()
    file(REMOVE \"${work}/installed\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"PROGRAM=\${installed}\" -D \"OUTPUT=\${installed}\"
      -D \"DONE=${work}/installed\" \"${run_arguments}\")
    if(NOT EXISTS \"${work}/installed\")
      message(FATAL_ERROR \"ovra_attach: attaching the files to \${installed} failed\")
    endif()
    file(REMOVE \"${work}/installed\")
    message(STATUS \"Attached: \${installed}\")
    foreach(copy IN LISTS copies)
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -E copy \"\${installed}\" \"\${copy}\")
      file(TOUCH \"\${copy}\")
      message(STATUS \"Attached: \${copy} (installed there by another rule)\")
    endforeach()\n")
  # One script a configuration; a single-configuration build has only its own.
  install(CODE "set(_ovra_script \"${work}/install-\${CMAKE_INSTALL_CONFIG_NAME}.cmake\")
    if(NOT EXISTS \"\${_ovra_script}\")
      file(GLOB _ovra_script \"${work}/install-*.cmake\")
    endif()
    include(\"\${_ovra_script}\")" COMPONENT ${component})
endfunction()
