# Debian packages with CPack: `cpack -G DEB` in the build directory makes
#   ovra         the program and its manual page
#   libovra1     the shared reader library (its SONAME is libovra.so.1)
#   libovra-dev  headers, static library, the libovra.so link, pkg-config and CMake files
#                (recommends ovra, the program its ovra_attach() runs)
# and, where the add-ons are built (PhysFS, SDL2 found):
#   libovra-physfs1, libovra-sdl1        the add-ons' shared libraries
#   libovra-physfs-dev, libovra-sdl-dev  their headers, static libraries, links, pkg-config and
#                                        CMake files (depending on libphysfs-dev, libsdl2-dev)
# Each carries /usr/share/doc/<package>/copyright and changelog.gz. dpkg-shlibdeps (dpkg-dev) and
# file compute the dependencies on libc and the C++ run-time. The library packages are
# Multi-Arch: same (cmake/OvraDebMultiArch.cmake).
set(OVRA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
get_directory_property(OVRA_READER_ABI DIRECTORY ${PROJECT_SOURCE_DIR}/src/reader DEFINITION OVRA_READER_ABI)
set(OVRA_DEB_PROGRAM ovra)
set(OVRA_DEB_LIBRARY libovra${OVRA_READER_ABI})
set(OVRA_DEB_DEVELOPMENT libovra-dev)
set(OVRA_DEB_COMPONENTS PROGRAM LIBRARY DEVELOPMENT)
set(OVRA_ADDON_COMPONENTS "")
foreach(addon physfs sdl)
  if(TARGET ovra_${addon}_static)
    string(TOUPPER ${addon} ADDON)
    set(OVRA_DEB_${ADDON} libovra-${addon}1)
    set(OVRA_DEB_${ADDON}_DEVELOPMENT libovra-${addon}-dev)
    list(APPEND OVRA_DEB_COMPONENTS ${ADDON} ${ADDON}_DEVELOPMENT)
    list(APPEND OVRA_ADDON_COMPONENTS ${addon} ${addon}_development)
  endif()
endforeach()

# The doc files go only into the packages: a plain `cmake --install` leaves them out.
foreach(component ${OVRA_DEB_COMPONENTS})
  string(TOLOWER ${component} name)
  install(FILES ${OVRA_PACKAGING_DIR}/copyright ${OVRA_PACKAGING_DIR}/changelog
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OVRA_DEB_${component}}
    COMPONENT ${name} EXCLUDE_FROM_ALL)
endforeach()

# The changelog's newest entry names the version that the packages carry.
file(STRINGS ${OVRA_PACKAGING_DIR}/changelog OVRA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT OVRA_CHANGELOG_TOP MATCHES "^ovra \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${OVRA_CHANGELOG_TOP}")
endif()

set(CPACK_PACKAGE_NAME ovra)
set(CPACK_PACKAGE_VENDOR "the ovra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL program library development ${OVRA_ADDON_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Man pages and changelogs gzipped in the staging tree, as Debian policy wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OvraDebCompress.cmake)
# Multi-Arch: same on the library packages, which CPack has no setting for.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OvraDebMultiArch.cmake)

# A packager sets their own name and address with -DCPACK_DEBIAN_PACKAGE_MAINTAINER=...
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ovra maintainers <maintainers@users.noreply.c-seed-47e17f52.example>")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The add-ons need libovra.so.1 of this build (their packages depend on libovra1 by their
# components' dependencies).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/reader)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${OVRA_DEB_PROGRAM})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "keeps a library of files inside a program file
ovra appends files behind an executable's own bytes and puts a small
directory at the very end, so the program still runs and carries its data
with it. ovra creates such a library, adds, updates, freshens and deletes
files in it, lists it, and extracts the files with their time stamps.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${OVRA_DEB_LIBRARY})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file tells dpkg-shlibdeps of programs linked with libovra.so.1 what to depend on; the
# trigger updates the loader's cache. (CPack also calls ldconfig in postinst and postrm itself.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/${OVRA_DEB_LIBRARY}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/${OVRA_DEB_LIBRARY}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "reads the files stored in an ovra library - shared library
libovra gives a program the files that ovra stored behind its own
executable, or behind any other file: open, find an entry by name, read
it from any offset. It has a C interface and never prints or exits.
.
This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${OVRA_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
# Its ovra_attach() runs the program.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS ${OVRA_DEB_PROGRAM})
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "reads the files stored in an ovra library - development files
libovra gives a program the files that ovra stored behind its own
executable, or behind any other file: open, find an entry by name, read
it from any offset. It has a C interface and never prints or exits.
.
This package contains the header, the static library, and the files for
pkg-config and for CMake's find_package.")

# The add-ons: each shared library and its development files, as the reader library's.
set(OVRA_PHYSFS_NEEDS "PhysFS (libphysfs-dev)")
set(OVRA_SDL_NEEDS "SDL2 (libsdl2-dev)")
set(OVRA_PHYSFS_WHAT "mounts a program's own files in PhysFS")
set(OVRA_SDL_WHAT "reads a program's own files through SDL_RWops")
set(OVRA_PHYSFS_ABOUT "libovra-physfs is an archiver for PhysFS that mounts the files ovra stored
behind a program (its own executable, with ovra_physfs_mount_self) as a
read-only directory tree, beside directories and other archives.")
set(OVRA_SDL_ABOUT "libovra-sdl gives an SDL_RWops over a file that ovra stored behind a
program, for SDL_LoadBMP_RW, SDL_mixer, SDL_ttf and all else that reads
an SDL_RWops.")
foreach(addon physfs sdl)
  string(TOUPPER ${addon} ADDON)
  if(NOT TARGET ovra_${addon}_static)
    continue()
  endif()
  set(CPACK_DEBIAN_${ADDON}_PACKAGE_NAME ${OVRA_DEB_${ADDON}})
  set(CPACK_DEBIAN_${ADDON}_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_${ADDON}_DEPENDS library)
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/${OVRA_DEB_${ADDON}}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_${ADDON}_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/${OVRA_DEB_${ADDON}}/triggers)
  set(CPACK_COMPONENT_${ADDON}_DESCRIPTION "${OVRA_${ADDON}_WHAT} - shared library
${OVRA_${ADDON}_ABOUT}
.
This package contains the shared library.")
  set(CPACK_DEBIAN_${ADDON}_DEVELOPMENT_PACKAGE_NAME ${OVRA_DEB_${ADDON}_DEVELOPMENT})
  set(CPACK_DEBIAN_${ADDON}_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_${ADDON}_DEVELOPMENT_DEPENDS ${addon} development)
  set(CPACK_DEBIAN_${ADDON}_DEVELOPMENT_PACKAGE_DEPENDS "lib${addon}-dev")
  if(addon STREQUAL "sdl")
    set(CPACK_DEBIAN_${ADDON}_DEVELOPMENT_PACKAGE_DEPENDS "libsdl2-dev")
  endif()
  set(CPACK_COMPONENT_${ADDON}_DEVELOPMENT_DESCRIPTION "${OVRA_${ADDON}_WHAT} - development files
${OVRA_${ADDON}_ABOUT}
.
This package contains the header, the static library, and the files for
pkg-config and for CMake's find_package (component ${addon}); it needs
${OVRA_${ADDON}_NEEDS}.")
endforeach()

include(CPack)
