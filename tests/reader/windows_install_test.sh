#!/bin/sh
# A Windows program built against the installed Windows libovra, as a user would: the cross
# build installed into a prefix, a project that finds it with find_package and
# -DCMAKE_PREFIX_PATH, its file given by ovra_attach (the build machine's ovra), run under the
# emulator.
#   windows_install_test.sh CMAKE BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE HOST_OVRA EMULATOR
set -eu
cmake=$1 build=$2 source=$3 toolchain=$4 ovra=$5 emulator=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
mkdir "$tmp/app"
cp "$source/examples/print_self.c" "$tmp/app/"
printf 'Hello from the installed Windows library\n' >"$tmp/app/hello.txt"
cat >"$tmp/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(app C)
find_package(ovra 1 REQUIRED)
add_executable(print_self print_self.c)
target_link_libraries(print_self PRIVATE ovra::reader_static)
ovra_attach(TARGET print_self FILES hello.txt)
CMAKE
"$cmake" -S "$tmp/app" -B "$tmp/app/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DOVRA_EXECUTABLE="$ovra" >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; exit 1; }
"$cmake" --build "$tmp/app/build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
"$emulator" "$tmp/app/build/attached/print_self.exe" >"$tmp/out.txt"
cmp "$tmp/out.txt" "$tmp/app/hello.txt" || { echo "print_self.exe printed:"; cat "$tmp/out.txt"; exit 1; }
echo "print_self.exe, built against the installed library with find_package and ovra_attach: ok"
