#!/bin/sh
# Builds tests/reader/game against an installed ovra (a prefix, or the system's with "") and
# checks ovra_attach: the attached program reads its files through PhysFS, mounted from its own
# executable, and SDL; the build log shows no ovra output; an asset changed is attached again by
# the next build, and nothing is done when nothing changed; a mods/ directory comes first; an
# asset ovra cannot store fails the build with ovra's message; `cmake --install --strip` and
# CPack with CPACK_STRIP_FILES attach after stripping. Shared, then static (with the other
# generator where Ninja is there).
#   game_test.sh CMAKE PREFIX SOURCE_DIR [FLAGS]
set -eu
cmake=$1 prefix=$2 source=$3 flags=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "game_test: FAILED: $*" >&2; exit 1; }
if [ -n "$prefix" ]; then  # the installed programs find the prefix's libraries
  LD_LIBRARY_PATH=$(dirname "$(dirname "$(find "$prefix" -name ovra.pc)")")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  export LD_LIBRARY_PATH
fi
generators="Unix Makefiles"
command -v ninja >/dev/null 2>&1 && generators="Ninja;Unix Makefiles"
# A 3 x 2 BMP of 24-bit pixels.
bmp='\102\115\116\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\003\000\000\000\002\000\000\000\001\000\030\000\000\000\000\000\030\000\000\000\023\013\000\000\023\013\000\000\000\000\000\000\000\000\000\000\000\000\377\000\377\000\377\000\000\000\000\000\000\000\377\000\377\000\377\000\000\000\000\000'

round() { # round LINKING GENERATOR
  linking=$1 generator=$2
  game=$tmp/$linking
  cp -r "$source/tests/reader/game" "$game"
  mkdir -p "$game/assets/images"
  printf 'Hello from the first build\n' >"$game/assets/greeting.txt"
  printf "$bmp" >"$game/assets/images/logo.bmp"
  static=OFF
  [ "$linking" = static ] && static=ON
  "$cmake" -S "$game" -B "$game/build" -G "$generator" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} -DGAME_STATIC=$static \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/configure.log" 2>&1 \
    || { cat "$tmp/configure.log"; fail "configure ($linking, $generator)"; }
  "$cmake" --build "$game/build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build ($linking, $generator)"; }
  ! grep -q 'Executable-file library-manager\|Copying' "$tmp/build.log" || { cat "$tmp/build.log"; fail "ovra's output in the build log"; }
  program=$game/build/attached/game
  # The program as linked, before the attach: it says that no files are attached.
  if (cd "$tmp" && "$game/build/game" GREETING.TXT images/logo.bmp) >"$tmp/bare.log" 2>&1; then fail "the bare game ran"; fi
  grep -q 'game: mount: not an archive: no files are attached' "$tmp/bare.log" || { cat "$tmp/bare.log"; fail "the bare game's error"; }
  out=$(cd "$tmp" && "$program" GREETING.TXT images/logo.bmp) || fail "$program"
  [ "$out" = "Hello from the first build
images/logo.bmp: 3 x 2" ] || fail "$program printed: $out"
  if [ "$linking" = static ]; then
    ! ldd "$program" | grep -q 'libovra' || fail "the static game loads $(ldd "$program" | grep libovra)"
  fi

  # Nothing changed: nothing attached again.
  "$cmake" --build "$game/build" >"$tmp/build.log" 2>&1 || fail "second build"
  ! grep -q 'Attaching' "$tmp/build.log" || { cat "$tmp/build.log"; fail "attached again with nothing changed"; }
  # An asset changed: attached again, and the program reads the new bytes.
  sleep 1
  printf 'Hello after the asset changed\n' >"$game/assets/greeting.txt"
  "$cmake" --build "$game/build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build after the change"; }
  grep -q 'Attaching' "$tmp/build.log" || { cat "$tmp/build.log"; fail "not attached again after the change"; }
  out=$(cd "$tmp" && "$program" GREETING.TXT images/logo.bmp) || fail "$program after the change"
  [ "${out%%
*}" = "Hello after the asset changed" ] || fail "$program printed after the change: $out"
  echo "game_test: $linking, $generator: attach step re-ran after an asset change; the program, mounting itself in PhysFS (ovra_physfs_mount_self), read the new bytes"

  # mods/ first.
  mkdir "$tmp/mods"
  printf 'Hello from a mod\n' >"$tmp/mods/GREETING.TXT"
  out=$(cd "$tmp" && "$program" GREETING.TXT images/logo.bmp) || fail "$program with mods/"
  [ "${out%%
*}" = "Hello from a mod" ] || fail "$program printed with mods/: $out"
  rm -r "$tmp/mods"

  # Installed with --strip: the files attached to the stripped program.
  "$cmake" --install "$game/build" --strip --prefix "$game/installed" >"$tmp/install.log" 2>&1 \
    || { cat "$tmp/install.log"; fail "cmake --install --strip"; }
  out=$(cd "$tmp" && "$game/installed/bin/game" GREETING.TXT images/logo.bmp) || fail "the installed game"
  [ "${out%%
*}" = "Hello after the asset changed" ] || fail "the installed game printed: $out"
  [ -z "$(file "$game/installed/bin/game" | grep 'not stripped')" ] || fail "the installed game is not stripped"
  echo "game_test: $linking, $generator: cmake --install --strip attached the files to the stripped program"

  # Packed by CPack with CPACK_STRIP_FILES: the same.
  (cd "$game/build" && "$cmake" --build . --target package >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
  mkdir "$game/packed"
  tar -xzf "$game"/build/game-*.tar.gz -C "$game/packed"
  packed=$(find "$game/packed" -path '*/bin/game' -type f)
  out=$(cd "$tmp" && "$packed" GREETING.TXT images/logo.bmp) || fail "the packed game"
  [ "${out%%
*}" = "Hello after the asset changed" ] || fail "the packed game printed: $out"
  [ -z "$(file "$packed" | grep 'not stripped')" ] || fail "the packed game is not stripped"
  echo "game_test: $linking, $generator: CPack with CPACK_STRIP_FILES packed the stripped program with its files"
}

IFS=';'
set -- $generators
unset IFS
round shared "$1"
round static "${2:-$1}"

# An asset that ovra cannot store: the build fails with ovra's own message.
game=$tmp/static
printf 'x\n' >"$game/assets/caf€.txt"
sed -i 's|assets/images/logo.bmp|assets/images/logo.bmp "assets/caf€.txt"|' "$game/CMakeLists.txt"
if "$cmake" --build "$game/build" >"$tmp/build.log" 2>&1; then fail "a build with caf€.txt succeeded"; fi
grep -q 'cannot be stored as a DOS name' "$tmp/build.log" || { cat "$tmp/build.log"; fail "no ovra message in the failed build"; }
echo "game_test: an asset ovra cannot store fails the build with ovra's message"
