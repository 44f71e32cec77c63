#!/bin/sh
# A project that adds ovra as a subdirectory: ovra_attach runs the ovra built there, and a
# changed file is attached again. Arguments: cmake, source dir.
set -eu
cmake=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$source/examples/print_self.c" "$tmp/"
printf 'Hello from a project with ovra inside\n' >"$tmp/hello.txt"
cat >"$tmp/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(app C CXX)
set(OVRA_TESTS OFF CACHE BOOL "" FORCE)
add_subdirectory("$source" ovra)
add_executable(app print_self.c)
target_link_libraries(app PRIVATE ovra_reader_static)
ovra_attach(TARGET app FILES hello.txt)
CMAKE
jobs=$(nproc 2>/dev/null || echo 2)
"$cmake" -S "$tmp" -B "$tmp/build" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
"$cmake" --build "$tmp/build" --target app_attached -j "$jobs" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
[ "$("$tmp/build/attached/app")" = "$(cat "$tmp/hello.txt")" ] \
  || { echo "app printed: $("$tmp/build/attached/app")"; exit 1; }
sleep 1
printf 'Changed\n' >"$tmp/hello.txt"
"$cmake" --build "$tmp/build" --target app_attached >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
[ "$("$tmp/build/attached/app")" = "Changed" ] || { echo "app printed after the change: $("$tmp/build/attached/app")"; exit 1; }
echo "ovra as a subdirectory: ovra_attach ran the ovra built there, and again after the change"
