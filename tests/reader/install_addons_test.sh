#!/bin/sh
# Installs the build into a temporary prefix and checks the add-ons there: headers, libraries,
# pkg-config files and the CMake targets ovra::physfs and ovra::sdl. Builds the add-ons' examples
# against the installed files with find_package and with pkg-config, gives each a library with
# the installed ovra, and runs it. Arguments: cmake, build dir, source dir, compiler flags, and
# which add-ons the build has ("physfs", "sdl" or both). Exit 77 (skipped) only when pkg-config
# is missing, after the find_package half has passed.
set -eu
cmake=$1 build=$2 source=$3 flags=$4 addons=$5
# shellcheck source=install_prefix.sh
. "$(dirname "$0")/install_prefix.sh"
has() { case " $addons " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
for a in physfs sdl; do
  has "$a" || continue
  for f in "$prefix/include/ovra/$a.h" "$libdir/libovra-$a.so" "$libdir/libovra-$a.a" "$libdir/pkgconfig/ovra-$a.pc"; do
    [ -f "$f" ] || { echo "not installed: $f"; exit 1; }
  done
  exports=$libdir/cmake/ovra/ovra$(echo "$a" | sed 's/^./\u&/')Targets.cmake
  grep -q "ovra::$a\b" "$exports" || { echo "no CMake target ovra::$a in $exports"; exit 1; }
  grep -q "ovra::${a}_static\b" "$exports" || { echo "no CMake target ovra::${a}_static in $exports"; exit 1; }
  if command -v nm >/dev/null 2>&1; then
    others=$(nm -g --defined-only "$libdir/libovra-$a.a" | awk 'NF == 3 && $3 !~ /^ovra_/ { print $3 }')
    [ -z "$others" ] || { echo "libovra-$a.a exports: $others"; exit 1; }
  fi
done

# find_package with components: an unknown one fails, and so does one that is not installed.
# try_components PREFIX COMPONENTS...: 0 when find_package(ovra REQUIRED COMPONENTS ...) succeeds
try_components() {
  p=$1
  shift
  rm -rf "$tmp/components"
  mkdir "$tmp/components"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(components C)\nfind_package(ovra 1 REQUIRED COMPONENTS %s)\n' "$*" \
    >"$tmp/components/CMakeLists.txt"
  "$cmake" -S "$tmp/components" -B "$tmp/components/build" -DCMAKE_PREFIX_PATH="$p" >"$tmp/components.log" 2>&1
}
if try_components "$prefix" $addons nonsense; then echo "find_package succeeds with COMPONENTS nonsense"; exit 1; fi
grep -q 'unknown component "nonsense"' "$tmp/components.log" || { cat "$tmp/components.log"; exit 1; }
try_components "$prefix" reader $addons || { cat "$tmp/components.log"; echo "find_package fails with COMPONENTS $addons"; exit 1; }

# The reader library's own components (what its packages hold) without any add-on: find_package
# still works.
for component in library development; do
  "$cmake" --install "$build" --prefix "$tmp/core" --component "$component" >/dev/null
done
mkdir "$tmp/core-consumer"
cat > "$tmp/core-consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(core_consumer C)
find_package(ovra 1 REQUIRED)
add_executable(core_shared "$source/examples/print_self.c")
target_link_libraries(core_shared PRIVATE ovra::reader)
CMAKE
"$cmake" -S "$tmp/core-consumer" -B "$tmp/core-consumer/build" -DCMAKE_PREFIX_PATH="$tmp/core" >/dev/null \
  || { echo "find_package(ovra) fails on the reader library's components alone"; exit 1; }
[ -z "$(find "$tmp/core" -name '*ovra-physfs*' -o -name '*ovra-sdl*' -o -name 'ovra*Sdl*' -o -name 'ovra*Physfs*')" ] \
  || { echo "the reader library's components carry add-on files"; exit 1; }
for a in $addons; do
  if try_components "$tmp/core" "$a"; then echo "find_package succeeds with COMPONENTS $a not installed"; exit 1; fi
  grep -q "component $a is not installed" "$tmp/components.log" || { cat "$tmp/components.log"; exit 1; }
done
echo "find_package: unknown and missing components fail; installed ones are found"

cd "$tmp"
mkdir levels
printf 'Level one, read through PhysFS.\n' > levels/level1.txt
# A 3 x 2 BMP of 24-bit pixels.
printf '\102\115\116\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\003\000\000\000\002\000\000\000\001\000\030\000\000\000\000\000\030\000\000\000\023\013\000\000\023\013\000\000\000\000\000\000\000\000\000\000\000\000\377\000\377\000\377\000\000\000\000\000\000\000\377\000\377\000\377\000\000\000\000\000' > logo.bmp

# check PROGRAM ARGUMENT EXPECTED: stores the data in a copy of PROGRAM, runs it with ARGUMENT.
check() {
  cp "$1" "./$(basename "$1").run"
  run=./$(basename "$1").run
  "$prefix/bin/ovra" c "$run" levels/level1.txt logo.bmp >/dev/null || { echo "ovra c $run failed"; exit 1; }
  out=$(LD_LIBRARY_PATH="$libdir" "$run" "$2") || { echo "$run $2 failed"; exit 1; }
  [ "$out" = "$3" ] || { echo "$run printed: $out"; exit 1; }
  echo "$(basename "$1"): ok"
}
physfs_expected='Level one, read through PhysFS.'
sdl_expected='LOGO.BMP: 3 x 2'

mkdir consumer
{
  echo 'cmake_minimum_required(VERSION 3.20)'
  echo 'project(consumer C)'
  echo 'find_package(ovra 1 REQUIRED)'
  if has physfs; then
    echo 'find_path(PHYSFS_INCLUDE_DIR physfs.h REQUIRED)'
    echo 'find_library(PHYSFS_LIBRARY physfs REQUIRED)'
    echo "add_executable(cm_physfs \"$source/examples/physfs_print.c\")"
    echo 'target_include_directories(cm_physfs PRIVATE ${PHYSFS_INCLUDE_DIR})'
    echo 'target_link_libraries(cm_physfs PRIVATE ovra::physfs ${PHYSFS_LIBRARY})'
  fi
  if has sdl; then
    echo 'find_package(SDL2 REQUIRED)'
    echo "add_executable(cm_sdl \"$source/examples/sdl_bmp_size.c\")"
    echo 'target_link_libraries(cm_sdl PRIVATE ovra::sdl SDL2::SDL2)'
  fi
} > consumer/CMakeLists.txt
"$cmake" -S consumer -B consumer/build -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
"$cmake" --build consumer/build >/dev/null
if has physfs; then check consumer/build/cm_physfs LEVELS/LEVEL1.TXT "$physfs_expected"; fi
if has sdl; then check consumer/build/cm_sdl LOGO.BMP "$sdl_expected"; fi

pkg_config_or_skip
if has physfs; then
  # shellcheck disable=SC2046,SC2086
  cc $flags "$source/examples/physfs_print.c" -o pc_physfs $(pkg-config --cflags --libs ovra-physfs physfs)
  check pc_physfs levels/level1.txt "$physfs_expected"
fi
if has sdl; then
  # shellcheck disable=SC2046,SC2086
  cc $flags "$source/examples/sdl_bmp_size.c" -o pc_sdl $(pkg-config --cflags --libs ovra-sdl sdl2)
  check pc_sdl Logo.Bmp 'Logo.Bmp: 3 x 2'
fi
