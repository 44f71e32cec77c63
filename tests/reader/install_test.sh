#!/bin/sh
# Installs the build into a temporary prefix, builds the example against the installed library
# with pkg-config and with find_package (shared and static), gives each program a library with
# the installed ovra, and runs it. Exit 77 (skipped) only when pkg-config is missing, after the
# find_package half has passed.
set -eu
cmake=$1 build=$2 source=$3 flags=${4:-}
# shellcheck source=install_prefix.sh
. "$(dirname "$0")/install_prefix.sh"
for f in "$prefix/include/ovra/reader.h" "$libdir/libovra.a" "$libdir/libovra.so" \
         "$libdir/cmake/ovra/ovraConfig.cmake" "$prefix/bin/ovra"; do
  [ -f "$f" ] || { echo "not installed: $f"; exit 1; }
done
# The static library leaves only its C interface global, so its own functions cannot clash with
# a program's; the shared one carries the symbol version of its ABI.
if command -v nm >/dev/null 2>&1; then
  others=$(nm -g --defined-only "$libdir/libovra.a" | awk 'NF == 3 && $3 !~ /^ovra_/ { print $3 }')
  [ -z "$others" ] || { echo "libovra.a exports: $others"; exit 1; }
  nm -D --defined-only "$libdir/libovra.so" | grep -q ' ovra_version@@OVRA_1$' \
    || { echo "libovra.so: no ovra_version@@OVRA_1"; nm -D --defined-only "$libdir/libovra.so"; exit 1; }
  echo "libovra.a: only ovra_* global; libovra.so: version node OVRA_1"
fi
text='Hello from the installed library'
printf '%s\n' "$text" > "$tmp/hello.txt"

# Stores hello.txt in the program with the installed ovra, then runs it.
round() {
  (cd "$tmp" && "$prefix/bin/ovra" c "$1" hello.txt >/dev/null) || { echo "ovra c $1 failed"; exit 1; }
  out=$(cd "$tmp" && LD_LIBRARY_PATH="$libdir" "./$1" hello.txt) || { echo "$1 failed"; exit 1; }
  [ "$out" = "$text" ] || { echo "$1 printed: $out"; exit 1; }
  echo "$1: ok"
}

mkdir "$tmp/consumer"
cat > "$tmp/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(ovra 1 REQUIRED)
add_executable(cm_shared "$source/examples/print_self.c")
target_link_libraries(cm_shared PRIVATE ovra::reader)
add_executable(cm_static "$source/examples/print_self.c")
target_link_libraries(cm_static PRIVATE ovra::reader_static)
CMAKE
"$cmake" -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
"$cmake" --build "$tmp/consumer/build" >/dev/null
cp "$tmp/consumer/build/cm_shared" "$tmp/consumer/build/cm_static" "$tmp/"
round cm_shared
round cm_static

pkg_config_or_skip
# The prefix installed to, as written at install time.
[ "$(pkg-config --variable=includedir ovra)" = "$prefix/include" ] \
  || { echo "ovra.pc: includedir $(pkg-config --variable=includedir ovra), not $prefix/include"; exit 1; }
# shellcheck disable=SC2046,SC2086
cc $flags $(pkg-config --cflags ovra) "$source/examples/print_self.c" -o "$tmp/pc_shared" $(pkg-config --libs ovra)
# shellcheck disable=SC2046,SC2086
cc $flags $(pkg-config --cflags ovra) "$source/examples/print_self.c" -o "$tmp/pc_static" \
  "$(pkg-config --variable=libdir ovra)/libovra.a"
round pc_shared
round pc_static
