# Warnings, -Werror for the team, the sanitizers, and hardening by default: each given to the
# targets of this project by ovra_target_flags(<target>), never to a whole directory, so that
# GoogleTest built from its sources and the test shim keep their own flags.
#
# OVRA_WERROR (off by default) turns warnings into errors; run-tests.sh, fuzz/run.sh and CI set it.
# A user's build never fails on a warning that a newer compiler brings.
#
# OVRA_HARDENING (on by default on Linux) adds the flags that Debian's dpkg-buildflags gives:
# -D_FORTIFY_SOURCE=2 (optimised builds only), -fstack-protector-strong, -fstack-clash-protection,
# -fcf-protection (x86-64), PIE (CMAKE_POSITION_INDEPENDENT_CODE), and -z relro -z now. A flag of
# the user's on the same matter (CFLAGS, CXXFLAGS and LDFLAGS: -fno-stack-protector,
# -Wl,-z,lazy, -D_FORTIFY_SOURCE=3, ...) takes the place of ours. -DOVRA_HARDENING=OFF leaves
# all of it to the user.
option(OVRA_WERROR "Treat compiler warnings as errors" OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(OVRA_HARDENING_DEFAULT ON)
else()
  set(OVRA_HARDENING_DEFAULT OFF)
endif()
option(OVRA_HARDENING "Build with the hardening flags of dpkg-buildflags" ${OVRA_HARDENING_DEFAULT})

set(OVRA_COMPILE_FLAGS -Wall -Wextra)
if(OVRA_WERROR)
  list(APPEND OVRA_COMPILE_FLAGS -Werror)
endif()
set(OVRA_LINK_FLAGS "")
set(OVRA_SHARED_LINK_FLAGS "")  # executables, shared libraries and modules
set(OVRA_SANITIZE_FLAGS "")
if(OVRA_SANITIZE)
  set(OVRA_SANITIZE_FLAGS -fsanitize=address,undefined)
  list(APPEND OVRA_COMPILE_FLAGS ${OVRA_SANITIZE_FLAGS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  list(APPEND OVRA_LINK_FLAGS ${OVRA_SANITIZE_FLAGS})
endif()

if(OVRA_HARDENING)
  include(CheckCCompilerFlag)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(user_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${config}} ${CMAKE_CXX_FLAGS_${config}}")
  set(user_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS}")

  # flag:what a flag of the user's on the same matter looks like
  set(candidates "-fstack-protector-strong:-f(no-)?stack-protector" "-fstack-clash-protection:-f(no-)?stack-clash-protection")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    list(APPEND candidates "-fcf-protection:-f(no-)?cf-protection")
  endif()
  # Libraries are compiled -fPIC: calls between their own functions still bind locally.
  list(APPEND candidates "-fno-semantic-interposition:-f(no-)?semantic-interposition")
  foreach(candidate IN LISTS candidates)
    string(REPLACE ":" ";" halves "${candidate}")
    list(GET halves 0 flag)
    list(GET halves 1 users)
    if(user_flags MATCHES "${users}")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "OVRA_HAS${flag}" var)
    check_c_compiler_flag(${flag} ${var}_C)
    check_cxx_compiler_flag(${flag} ${var}_CXX)
    if(${var}_C AND ${var}_CXX)
      if(flag STREQUAL "-fno-semantic-interposition")
        set(OVRA_LIBRARY_COMPILE_FLAGS ${flag})
      else()
        list(APPEND OVRA_COMPILE_FLAGS ${flag})
      endif()
    endif()
  endforeach()
  if(NOT user_link_flags MATCHES "-z,norelro")
    list(APPEND OVRA_SHARED_LINK_FLAGS -Wl,-z,relro)
  endif()
  if(NOT user_link_flags MATCHES "-z,lazy")
    list(APPEND OVRA_SHARED_LINK_FLAGS -Wl,-z,now)
  endif()

  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  # Fortified calls need optimisation (glibc warns without it) and get in the way of the
  # sanitizers' own checks, so neither Debug nor the sanitizer and fuzz builds have them.
  if(NOT OVRA_SANITIZE AND NOT OVRA_FUZZ AND NOT user_flags MATCHES "_FORTIFY_SOURCE|-O0")
    set(OVRA_COMPILE_DEFINITIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  unset(candidates)
  unset(user_flags)
  unset(user_link_flags)
  unset(config)
endif()

# The flags above for one target of this project. NO_SANITIZE: a target that must run without
# the sanitizers (a library preloaded into other programs).
function(ovra_target_flags target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SANITIZE" "" "")
  set(compile ${OVRA_COMPILE_FLAGS})
  set(link ${OVRA_LINK_FLAGS})
  if(arg_NO_SANITIZE)
    list(REMOVE_ITEM compile ${OVRA_SANITIZE_FLAGS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    list(REMOVE_ITEM link ${OVRA_SANITIZE_FLAGS})
  endif()
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    list(APPEND compile ${OVRA_LIBRARY_COMPILE_FLAGS})
  endif()
  if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    list(APPEND link ${OVRA_SHARED_LINK_FLAGS})
    target_link_options(${target} PRIVATE ${link})
  endif()
  target_compile_options(${target} PRIVATE ${compile})
  target_compile_definitions(${target} PRIVATE ${OVRA_COMPILE_DEFINITIONS})
endfunction()
