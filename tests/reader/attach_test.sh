#!/bin/sh
# ovra_attach against an installed ovra, with the example print_self as the program:
# - files whose names begin with '-' or hold '?' and '*', beside the files those would match as
#   patterns: exactly the files listed are stored, each read back by the program;
# - every entry the format cannot store fails the configure step with its rule;
# - `cmake --install` three times (plain, --strip, DESTDIR), with install rules of the project's
#   own beside, gives programs that hold exactly the files;
# - DIRECTORY is attached again when a file is added, changed or removed; several attachments of
#   one program, their paths as OVRA_ATTACHED_FILE in add_test.
#   attach_test.sh CMAKE BUILD_DIR SOURCE_DIR [FLAGS]
set -eu
cmake=$1 build=$2 source=$3 flags=${4:-}
# shellcheck source=install_prefix.sh
. "$(dirname "$0")/install_prefix.sh"
ovra=$prefix/bin/ovra
bar=$(printf '\263')  # the table's column line, in code page 437
fail() { echo "attach_test: FAILED: $*" >&2; exit 1; }
project=$tmp/project
mkdir -p "$project/assets/sub" "$project/tree/img"

# project BODY: the project's CMakeLists.txt, with the program target game.
project() {
  cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(game C)
find_package(ovra 1 REQUIRED)
add_executable(game "$source/examples/print_self.c")
target_link_libraries(game PRIVATE ovra::reader_static)
add_library(helpers STATIC "$source/examples/print_self.c")
target_link_libraries(helpers PRIVATE ovra::reader_static)
$1
CMAKE
}
configure() {
  rm -rf "$project/build"
  "$cmake" -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/configure.log" 2>&1
}
build() { "$cmake" --build "$project/build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build"; }; }
# holds PROGRAM NAME=TEXT...: the program stores exactly these entries, each with its text.
holds() {
  program=$1
  shift
  [ "$("$ovra" l "$program" | LC_ALL=C grep -ac "$bar")" = $(($# + 2)) ] || { "$ovra" l "$program" || true; fail "$program holds other entries than $*"; }
  for pair in "$@"; do
    out=$("$program" "${pair%%=*}") || fail "$program ${pair%%=*}"
    [ "$out" = "${pair#*=}" ] || fail "$program ${pair%%=*} printed: $out"
  done
}

# Exact files, whatever their names.
for name in -e.txt 'what?.txt' 'star*.txt' whata.txt starfish.txt sub/deep.txt '~home.txt'; do
  printf '%s\n' "text of $name" >"$project/assets/$name"
done
project 'ovra_attach(TARGET game FILES assets/-e.txt "assets/what?.txt" "assets/star*.txt" assets/sub/deep.txt
  assets/~home.txt BASE_DIR assets INSTALL_DESTINATION bin)
install(TARGETS game DESTINATION bin)
install(TARGETS game DESTINATION games)'
configure || { cat "$tmp/configure.log"; fail "configure"; }
build
set -- "-E.TXT=text of -e.txt" "WHAT?.TXT=text of what?.txt" "STAR*.TXT=text of star*.txt" "SUB\\DEEP.TXT=text of sub/deep.txt" \
  "~HOME.TXT=text of ~home.txt"
holds "$project/build/attached/game" "$@"
echo "attach_test: -e.txt, what?.txt, star*.txt, sub/deep.txt and ~home.txt stored as themselves, whata.txt and starfish.txt not"

# Installed again and again, stripped or not, into DESTDIR: each time the files, once.
for how in plain strip destdir; do
  case $how in
    plain) "$cmake" --install "$project/build" --prefix "$tmp/installed" >"$tmp/install.log" 2>&1 ;;
    strip) "$cmake" --install "$project/build" --prefix "$tmp/installed" --strip >"$tmp/install.log" 2>&1 ;;
    destdir) DESTDIR=$tmp/staged "$cmake" --install "$project/build" --prefix /opt/game >"$tmp/install.log" 2>&1 ;;
  esac || { cat "$tmp/install.log"; fail "cmake --install ($how)"; }
  root=$tmp/installed
  [ "$how" = destdir ] && root=$tmp/staged/opt/game
  holds "$root/bin/game" "$@"
  holds "$root/games/game" "$@"
  if [ "$how" = strip ]; then
    ! file "$root/bin/game" | grep -q 'not stripped' || fail "--strip left the program unstripped"
  fi
done
echo "attach_test: cmake --install plain, --strip and with DESTDIR: the installed program holds exactly the files each time, also where the project's own install rules put it"

# A project whose policies are older than CMake 3.14's: the program in a subdirectory, with its
# own install rules there, which run after ovra_attach's; the configure step says so.
mkdir -p "$project/src"
cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.10)
project(game C)
find_package(ovra 1 REQUIRED)
add_subdirectory(src)
CMAKE
cat >"$project/src/CMakeLists.txt" <<CMAKE
add_executable(game "$source/examples/print_self.c")
target_link_libraries(game PRIVATE ovra::reader_static)
ovra_attach(TARGET game FILES ../assets/sub/deep.txt BASE_DIR ../assets INSTALL_DESTINATION bin)
install(TARGETS game DESTINATION games)
CMAKE
configure || { cat "$tmp/configure.log"; fail "configure with older policies"; }
tr -s ' \n' ' ' <"$tmp/configure.log" | grep -qF "install(TARGETS) there of an attached program installs it without its files" \
  || { cat "$tmp/configure.log"; fail "no word of the install rules' order with older policies"; }
build
rm -rf "$tmp/installed"
"$cmake" --install "$project/build" --prefix "$tmp/installed" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install with older policies"; }
holds "$tmp/installed/bin/game" "SUB\\DEEP.TXT=text of sub/deep.txt"
rm -rf "$project/src" "$tmp/installed"
echo "attach_test: with policies older than CMake 3.14's the attached program is installed, and the configure step says that a subdirectory's install rules come after it"

# Entries that cannot be stored: the configure step fails, naming the file and the rule.
printf 'x\n' >"$project/assets/x.txt"
for name in .hidden Hero.png hero.png café.txt cafe.txt caf€.txt a:b.txt 'se;mi.txt' 'a|b.txt' 'a\b.txt'; do
  printf 'x\n' >"$project/assets/$name"
done
long=$(printf 'L%.0s' $(seq 250)).txt
printf 'x\n' >"$project/assets/$long"
mkdir -p "$project/assets/dir" "$project/assets/links"
ln -s nowhere.txt "$project/assets/links/gone.txt"
while IFS='|' read -r call expected; do
  project "$(printf '%s\n' "$call" | tr '@' '\n')"  # '@': a new line
  if configure; then fail "configure succeeded with $call"; fi
  tr -s ' \n' ' ' <"$tmp/configure.log" | grep -qF -- "$expected" || { cat "$tmp/configure.log"; fail "no \"$expected\" for $call"; }
done <<CASES
ovra_attach(TARGET game FILES assets/missing.txt)|ovra_attach: assets/missing.txt: no such file
ovra_attach(TARGET game FILES assets/dir)|ovra_attach: assets/dir is a directory: FILES names files one by one
ovra_attach(TARGET game FILES assets/x.txt assets/./x.txt)|ovra_attach: assets/./x.txt is listed twice
ovra_attach(TARGET game FILES assets/.hidden)|ovra_attach: assets/.hidden: a name that begins with '.' is a hidden file
ovra_attach(TARGET game FILES assets/Hero.png assets/hero.png)|assets/Hero.png and assets/hero.png are one DOS name, ASSETS\\HERO.PNG
ovra_attach(TARGET game FILES assets/café.txt assets/cafe.txt)|its DOS name .\\ASSETS\\CAFE.TXT is stored from ./assets/cafe.txt!
ovra_attach(TARGET game FILES assets/caf€.txt)|Name ./assets/caf€.txt cannot be stored as a DOS name: U+20AC has no DOS form!
ovra_attach(TARGET game FILES assets/a:b.txt)|ovra_attach: assets/a:b.txt: ':' and '\\' cannot be stored in a DOS name
ovra_attach(TARGET game FILES "assets/se;mi.txt")|ovra_attach: assets/se;mi.txt: a file name with ';' or a line break cannot pass through CMake's lists
ovra_attach(TARGET game FILES assets/$long)|characters, more than the 253 a name can have
ovra_attach(TARGET helpers FILES assets/x.txt)|ovra_attach: TARGET helpers is a static_library target: only a program
ovra_attach(TARGET game FILES assets/x.txt)@ovra_attach(TARGET game FILES assets/x.txt)|attached/game is made by game_attached already: give each attachment of a program its own OUTPUT
ovra_attach(TARGET game FILES assets/x.txt assets/dir/../x.txt)|is listed twice
ovra_attach(TARGET game FILES assets/x.txt assets/se;mi.txt)|ovra_attach: assets/se;mi.txt: a file name with ';' cannot pass through CMake's lists (it came as the pieces assets/se,
ovra_attach(TARGET game FILES [[assets/a\\b.txt]])|ovra_attach: assets/a\\b.txt: ':' and '\\' cannot be stored in a DOS name
ovra_attach(TARGET game DIRECTORY assets/links)|ovra_attach: assets/links/gone.txt: a link to a file that is not there
CASES
project 'ovra_attach(TARGET game FILES "assets/a|b.txt")'
if configure; then fail "configure succeeded with a|b.txt"; fi
tr -s ' \n' ' ' <"$tmp/configure.log" | grep -qF "ovra_attach: assets/a|b.txt: a file name with '|' cannot pass through the build tools' lists of dependencies" \
  || { cat "$tmp/configure.log"; fail "no word of the '|' in a|b.txt"; }
# A file that is no regular file (a FIFO), which CMake cannot tell at configure: the build fails, naming it.
mkfifo "$project/assets/fifo.txt"
project 'ovra_attach(TARGET game FILES assets/x.txt assets/fifo.txt)'
configure || { cat "$tmp/configure.log"; fail "configure with a FIFO"; }
if "$cmake" --build "$project/build" >"$tmp/build.log" 2>&1; then fail "a FIFO attached"; fi
grep -qF "ovra_attach: 2 files listed, 1 stored. Not stored: assets/fifo.txt (not a regular file?)" "$tmp/build.log" \
  || { cat "$tmp/build.log"; fail "no word of the FIFO left out"; }
rm -rf "$project/assets/dir" "$project/assets/links" "$project/assets/fifo.txt" "$project/assets"/*.txt "$project/assets"/.hidden "$project/assets"/*.png
echo "attach_test: entries that cannot be stored fail the configure step with their rule"

# A tree, attached again when a file comes, changes or goes; two attachments of one program.
printf 'a\n' >"$project/tree/a.txt"
printf 'b\n' >"$project/tree/img/b.txt"
printf 'kept out\n' >"$project/tree/.gitkeep"
project 'ovra_attach(TARGET game DIRECTORY tree BASE_DIR tree)
ovra_attach(TARGET game FILES tree/a.txt OUTPUT demo/game)
enable_testing()
add_test(NAME full COMMAND $<TARGET_PROPERTY:game,OVRA_ATTACHED_FILE> IMG/B.TXT)
set_tests_properties(full PROPERTIES PASS_REGULAR_EXPRESSION "^b")
add_test(NAME demo COMMAND $<TARGET_PROPERTY:game_attached_2,OVRA_ATTACHED_FILE> TREE/A.TXT)
set_tests_properties(demo PROPERTIES PASS_REGULAR_EXPRESSION "^a")'
configure || { cat "$tmp/configure.log"; fail "configure with DIRECTORY"; }
build
holds "$project/build/attached/game" "A.TXT=a" "IMG\\B.TXT=b"
holds "$project/build/demo/game" "TREE\\A.TXT=a"
(cd "$project/build" && ctest >"$tmp/ctest.log" 2>&1) || { cat "$tmp/ctest.log"; fail "the project's tests of OVRA_ATTACHED_FILE"; }
printf 'c\n' >"$project/tree/img/c.txt"
build
holds "$project/build/attached/game" "A.TXT=a" "IMG\\B.TXT=b" "IMG\\C.TXT=c"
sleep 1
printf 'b changed\n' >"$project/tree/img/b.txt"
build
holds "$project/build/attached/game" "A.TXT=a" "IMG\\B.TXT=b changed" "IMG\\C.TXT=c"
rm "$project/tree/img/c.txt"
build
holds "$project/build/attached/game" "A.TXT=a" "IMG\\B.TXT=b changed"
"$cmake" --build "$project/build" >"$tmp/build.log" 2>&1
! grep -q Attaching "$tmp/build.log" || fail "attached again with nothing changed"
echo "attach_test: DIRECTORY attached again after a file was added, changed and removed; two attachments, their OVRA_ATTACHED_FILE run by add_test"
