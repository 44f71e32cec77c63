# Warnings, -Werror for the team, and hardening by default.
#
# OVRA_WERROR (off by default) turns warnings into errors; run-tests.sh, fuzz/run.sh and CI set it.
# A user's build never fails on a warning that a newer compiler brings.
#
# OVRA_HARDENING (on by default on Linux) adds the flags that Debian's dpkg-buildflags gives:
# -D_FORTIFY_SOURCE=2 (optimised builds only), -fstack-protector-strong, -fstack-clash-protection,
# -fcf-protection (x86-64), PIE, and -z relro -z now. They go in front of CMAKE_<LANG>_FLAGS and
# CMAKE_{EXE,SHARED,MODULE}_LINKER_FLAGS, which CMake fills from CFLAGS, CXXFLAGS and LDFLAGS, so
# a flag of the user's comes later on the command line and wins (CFLAGS=-fno-stack-protector,
# LDFLAGS=-Wl,-z,lazy, ...). A _FORTIFY_SOURCE of the user's replaces ours. -DOVRA_HARDENING=OFF
# leaves all of it to the user.
option(OVRA_WERROR "Treat compiler warnings as errors" OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(OVRA_HARDENING_DEFAULT ON)
else()
  set(OVRA_HARDENING_DEFAULT OFF)
endif()
option(OVRA_HARDENING "Build with the hardening flags of dpkg-buildflags" ${OVRA_HARDENING_DEFAULT})

add_compile_options(-Wall -Wextra)
if(OVRA_WERROR)
  add_compile_options(-Werror)
endif()

if(OVRA_HARDENING)
  include(CheckCCompilerFlag)
  include(CheckCXXCompilerFlag)
  set(OVRA_HARDENING_CANDIDATES -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    list(APPEND OVRA_HARDENING_CANDIDATES -fcf-protection)
  endif()
  set(OVRA_HARDENING_FLAGS -fPIE)
  foreach(flag IN LISTS OVRA_HARDENING_CANDIDATES)
    string(MAKE_C_IDENTIFIER "OVRA_HAS${flag}" var)
    check_c_compiler_flag(${flag} ${var}_C)
    check_cxx_compiler_flag(${flag} ${var}_CXX)
    if(${var}_C AND ${var}_CXX)
      list(APPEND OVRA_HARDENING_FLAGS ${flag})
    endif()
  endforeach()
  list(JOIN OVRA_HARDENING_FLAGS " " flags)
  set(CMAKE_C_FLAGS "${flags} ${CMAKE_C_FLAGS}")
  set(CMAKE_CXX_FLAGS "${flags} ${CMAKE_CXX_FLAGS}")
  # -fPIC of the libraries comes after -fPIE and wins; executables link as PIE.
  set(CMAKE_EXE_LINKER_FLAGS "-pie -Wl,-z,relro -Wl,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
  set(CMAKE_SHARED_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_SHARED_LINKER_FLAGS}")
  set(CMAKE_MODULE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_MODULE_LINKER_FLAGS}")

  # Fortified calls need optimisation (glibc warns without it) and get in the way of the
  # sanitizers' own checks, so neither Debug nor the sanitizer and fuzz builds have them.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(user_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${config}} ${CMAKE_CXX_FLAGS_${config}}")
  if(NOT OVRA_SANITIZE AND NOT OVRA_FUZZ AND NOT user_flags MATCHES "_FORTIFY_SOURCE|-O0")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  unset(flags)
  unset(user_flags)
  unset(config)
endif()
