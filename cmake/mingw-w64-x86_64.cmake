# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64):
#     cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs are linked statically, so that they run without the compiler's DLLs beside them.
# Tests run through Wine when it is installed (ctest --test-dir build-mingw).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OVRA_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${OVRA_MINGW_TRIPLET}-gcc-posix ${OVRA_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OVRA_MINGW_TRIPLET}-g++-posix ${OVRA_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OVRA_MINGW_TRIPLET}-windres)
# The cross compiler's own tree, added to what the user gives (-DCMAKE_FIND_ROOT_PATH=...), and
# the prefixes of -DCMAKE_PREFIX_PATH as roots too, so that a libovra installed there is found.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${OVRA_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(OVRA_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OVRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OVRA_WINE})
endif()
