#!/usr/bin/env bash
# The Windows zip as a game developer takes it: unpacked anywhere, a game project configures
# against it with the toolchain file it holds and links ovra::reader, ovra_attach() (through the
# Linux ovra) gives the game its file, and the game prints it under Wine; pkg-config finds the
# unpacked tree wherever it is; a component not built says what to build.
#   tests/windows_install.sh ZIP LINUX_OVRA WINE
set -euo pipefail
zip=$(realpath "$1") ovra=$2 wine=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-wininst.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -E chdir "$work" cmake -E tar xf "$zip"
prefix=$(echo "$work"/ovra-*-win64)
toolchain=$prefix/lib/cmake/ovra/mingw-w64-x86_64.cmake
[ -f "$toolchain" ] || { echo "ci: FAILED: the zip has no toolchain file"; exit 1; }

mkdir -p "$work/game/assets"
printf 'Hello from the game!\n' >"$work/game/assets/hello.txt"
cat >"$work/game/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(game C)
find_package(ovra 1 REQUIRED)
add_executable(game game.c)
target_link_libraries(game PRIVATE ovra::reader)
ovra_attach(TARGET game FILES assets/hello.txt BASE_DIR assets)
EOF
cat >"$work/game/game.c" <<'EOF'
#include <stdio.h>
#include <ovra/reader.h>
int main(void) {
    ovra_archive *archive;
    size_t index, got;
    char text[256];
    if (ovra_open_self(&archive) != OVRA_OK || ovra_find(archive, "HELLO.TXT", &index) != OVRA_OK ||
        ovra_read(archive, index, 0, text, sizeof text - 1, &got) != OVRA_OK)
        return 1;
    text[got] = '\0';
    fputs(text, stdout);
    ovra_close(archive);
    return 0;
}
EOF
cmake -S "$work/game" -B "$work/game/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  -DOVRA_EXECUTABLE="$ovra" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "ci: FAILED: the game against the Windows install"; exit 1; }
cmake --build "$work/game/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "ci: FAILED: building the game"; exit 1; }
said=$("$wine" "$work/game/build/attached/game.exe" | tr -d '\r')
[ "$said" = "Hello from the game!" ] || { echo "ci: FAILED: the game said: $said"; exit 1; }
flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs ovra)
flags=${flags% }
case $flags in "-I$prefix/lib/pkgconfig/../../include -L$prefix/lib/pkgconfig/../../lib -lovra") ;;
*) echo "ci: FAILED: pkg-config in the unpacked zip: $flags"; exit 1 ;; esac

# A component that this install was built without names what to build, not a Debian package.
cat >"$work/game/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(game C)
find_package(ovra 1 REQUIRED COMPONENTS physfs)
EOF
if cmake -S "$work/game" -B "$work/game/build2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/component.log" 2>&1; then
  missing="found"
else
  missing=$(tr -s '\n ' '  ' <"$work/component.log" | grep -o 'component physfs is not installed.*and install that' | head -n 1 || true)
fi
case $missing in *Debian* | found | "") echo "ci: FAILED: a missing component: ${missing:-no message}"; exit 1 ;; esac
echo "ci: Windows install: a game project configured with the zip's toolchain file linked ovra::reader, was given its file by ovra_attach and printed it under Wine; pkg-config: $flags; without PhysFS: $missing"
