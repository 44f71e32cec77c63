#!/bin/sh
# A project that adds ovra as a subdirectory: it links ovra::reader_static as an installed ovra
# gives it, ovra_attach runs the ovra built there, a changed file is attached again, ovra leaves
# the project's build type and tests alone, and a name
# that only ovra can judge fails the build with ovra's message alone. Arguments: cmake, source dir.
set -eu
cmake=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$source/examples/print_self.c" "$tmp/"
printf 'Hello from a project with ovra inside\n' >"$tmp/hello.txt"
printf 'an option, were it not a file\n' >"$tmp/-e.txt"
cat >"$tmp/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(app C CXX)
add_subdirectory("$source" ovra)
add_executable(app print_self.c)
target_link_libraries(app PRIVATE ovra::reader_static)
ovra_attach(TARGET app FILES hello.txt -e.txt)
CMAKE
jobs=$(nproc 2>/dev/null || echo 2)
"$cmake" -S "$tmp" -B "$tmp/build" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
"$cmake" --build "$tmp/build" --target app_attached -j "$jobs" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
[ "$("$tmp/build/attached/app")" = "$(cat "$tmp/hello.txt")" ] \
  || { echo "app printed: $("$tmp/build/attached/app")"; exit 1; }
[ "$("$tmp/build/attached/app" -E.TXT)" = "an option, were it not a file" ] || { echo "no -E.TXT"; exit 1; }
sleep 1
printf 'Changed\n' >"$tmp/hello.txt"
"$cmake" --build "$tmp/build" --target app_attached >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
[ "$("$tmp/build/attached/app")" = "Changed" ] || { echo "app printed after the change: $("$tmp/build/attached/app")"; exit 1; }
echo "ovra as a subdirectory: ovra_attach ran the ovra built there, and again after the change"

# The project's build type and tests stay its own: ovra sets no build type and builds no tests there.
grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$tmp/build/CMakeCache.txt" || { grep CMAKE_BUILD_TYPE "$tmp/build/CMakeCache.txt"; echo "ovra set the build type"; exit 1; }
"$cmake" --build "$tmp/build" --target help >"$tmp/log" 2>&1
! grep -q ovra_e2e_tests "$tmp/log" || { echo "ovra's tests are built in the project that adds it"; exit 1; }
echo "ovra as a subdirectory: the project's build type and tests are its own"

# A name without a DOS form: the build fails, and shows ovra's message right below the step's line.
printf 'x\n' >"$tmp/caf€.txt"
sed -i 's/hello.txt -e.txt/hello.txt -e.txt caf€.txt/' "$tmp/CMakeLists.txt"
if "$cmake" --build "$tmp/build" --target app_attached >"$tmp/log" 2>&1; then cat "$tmp/log"; exit 1; fi
[ "$(grep -A1 "Attaching app's files" "$tmp/log" | tail -n 1)" = "Name ./caf€.txt cannot be stored as a DOS name: U+20AC has no DOS form!" ] \
  || { cat "$tmp/log"; echo "not ovra's message alone"; exit 1; }
! grep -q 'Executable-file library-manager' "$tmp/log" || { cat "$tmp/log"; echo "ovra's banner in the build log"; exit 1; }
echo "ovra as a subdirectory: a name without a DOS form failed the build with ovra's message alone"
