# Debian packages with CPack: `cpack -G DEB` in the build directory makes
#   ovra         the program and its manual page
#   libovra1     the shared reader library (its SONAME is libovra.so.1)
#   libovra-dev  headers, static library, the libovra.so link, pkg-config and CMake files
# Each carries /usr/share/doc/<package>/copyright and changelog.gz. dpkg-shlibdeps (dpkg-dev) and
# file compute the dependencies on libc and the C++ run-time.
set(OVRA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
get_directory_property(OVRA_READER_ABI DIRECTORY ${PROJECT_SOURCE_DIR}/src/reader DEFINITION OVRA_READER_ABI)
set(OVRA_DEB_PROGRAM ovra)
set(OVRA_DEB_LIBRARY libovra${OVRA_READER_ABI})
set(OVRA_DEB_DEVELOPMENT libovra-dev)

# The doc files go only into the packages: a plain `cmake --install` leaves them out.
foreach(component PROGRAM LIBRARY DEVELOPMENT)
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
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Man pages and changelogs gzipped in the staging tree, as Debian policy wants them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OvraDebCompress.cmake)

# A packager sets their own name and address with -DCPACK_DEBIAN_PACKAGE_MAINTAINER=...
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ovra maintainers <maintainers@users.noreply.c-seed-47e17f52.example>")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "reads the files stored in an ovra library - development files
libovra gives a program the files that ovra stored behind its own
executable, or behind any other file: open, find an entry by name, read
it from any offset. It has a C interface and never prints or exits.
.
This package contains the header, the static library, and the files for
pkg-config and for CMake's find_package.")

include(CPack)
