# Run by CPack on the staging tree before it builds the packages: man pages and changelogs are
# gzipped at maximum compression without a name or time stamp (gzip -9n), as Debian wants them.
find_program(OVRA_GZIP gzip REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/share/(man/.*[^z]|doc/[^/]+/changelog)$")
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK ${file} AND NOT file MATCHES "\\.gz$")
    execute_process(COMMAND ${OVRA_GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
