#!/usr/bin/env bash
# CI: the Debian packages of a Release build (configured with -DCMAKE_INSTALL_PREFIX=/usr). Builds
# them with CPack, runs lintian (no error allowed), installs them with apt-get, checks the installed
# ovra and libovra.so with hardening-check, runs ovra, finds its manual page, builds
# examples/print_self.c against the installed libovra-dev with pkg-config, then purges the packages
# and checks that none of their files is left.
#   .ci/packages.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(cd "$1" && pwd)
packages=(ovra libovra1 libovra-dev)
libraries=(libovra1)
for addon in physfs sdl; do
  if [ -f "$build/src/reader/$addon/libovra-$addon.so" ]; then
    packages+=("libovra-${addon}1" "libovra-$addon-dev")
    libraries+=("libovra-${addon}1")
  fi
done
log() { echo "ci: $*"; }
fail() { echo "ci: FAILED: $*" >&2; exit 1; }
tmp=$(mktemp -d)
installed=no
cleanup() {
  [ "$installed" = yes ] && apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    fail "$p is installed already; remove it before this check"
  fi
done

# --- build ---
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$build/${p}_"*.deb 2>/dev/null) || fail "no package $p built"
  debs+=("$deb")
  log "package built: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends | sed 's/^$/(no dependencies)/')"
done
for p in "${libraries[@]}"; do
  multiarch=$(dpkg-deb -f "$build/${p}_"*.deb Multi-Arch)
  [ "$multiarch" = same ] || fail "$p is Multi-Arch: '$multiarch', not same"
done
log "Multi-Arch: same: ${libraries[*]}"
recommends=$(dpkg-deb -f "$build"/libovra-dev_*.deb Recommends)
[ "$recommends" = ovra ] || fail "libovra-dev recommends '$recommends', not ovra (the program its ovra_attach runs)"
log "libovra-dev: Recommends: $recommends"

# --- lintian ---
lintian "${debs[@]}" >"$tmp/lintian.log" 2>&1 || true
grep -E '^[EW]: ' "$tmp/lintian.log" | sed 's/^/ci: lintian: /' || true
errors=$(grep -c '^E: ' "$tmp/lintian.log" || true)
warnings=$(grep -c '^W: ' "$tmp/lintian.log" || true)
log "lintian: $errors errors, $warnings warnings"
[ "$errors" -eq 0 ] || fail "lintian reports $errors errors"

# --- install ---
# Debian's container images may keep dpkg from unpacking man pages and docs (path-exclude in
# /etc/dpkg/dpkg.cfg.d/). Our own man page and doc files are then asked for explicitly.
apt_opts=()
if grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg.d/* >"$tmp/excludes"; then
  log "dpkg excludes here: $(tr '\n' ' ' <"$tmp/excludes")"
  apt_opts+=(-o "Dpkg::Options::=--path-include=/usr/share/man/man1/ovra.1.gz")
  for p in "${packages[@]}"; do
    apt_opts+=(-o "Dpkg::Options::=--path-include=/usr/share/doc/$p/*")
  done
  log "our man page and doc files are included with --path-include"
fi
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${apt_opts[@]}" "${debs[@]}" >"$tmp/apt.log" 2>&1 \
  || { cat "$tmp/apt.log"; fail "apt-get install"; }
for p in "${packages[@]}"; do
  log "installed: $p $(dpkg-query -W -f='${Version} ${Status}' "$p")"
done

# --- hardening ---
# Only a "no" fails. Two are explained and checked another way:
# - Control flow integrity: the linker keeps the IBT/SHSTK note only when every input has it; when
#   the C library's start files lack it, every program on the system shows "no". Then each of our
#   object files must carry the note.
# - Fortify Source functions in libovra.so: its one fortifiable call, pread, reads into the
#   caller's buffer, whose size is unknown inside the library, so there is nothing to check at
#   run time. Then the library must have been compiled with -D_FORTIFY_SOURCE=2.
lib=$(readlink -f "$(dpkg -L libovra-dev | grep '/libovra\.so$')")
start_files=("$(readlink -f "$(gcc -print-file-name=crti.o)")" "$(readlink -f "$(gcc -print-file-name=Scrt1.o)")")
start_files_cet=yes
for f in "${start_files[@]}"; do readelf -n "$f" | grep -q 'IBT' || start_files_cet=no; done
for binary in /usr/bin/ovra "$lib"; do
  hardening-check -v "$binary" >"$tmp/hardening.log" 2>&1 || true
  sed 's/^/ci: hardening-check: /' "$tmp/hardening.log"
  while IFS= read -r line; do
    check=$(echo "$line" | sed 's/^ *//; s/:.*//')
    case "$check" in
      "Control flow integrity")
        [ "$start_files_cet" = no ] || fail "$binary: $line"
        missing=$(find "$build" -path '*.dir/*' -name '*.o' -exec sh -c \
          'readelf -n "$1" | grep -q "IBT, SHSTK" || echo "$1"' sh {} \; | head -n 5)
        [ -z "$missing" ] || fail "$binary: $line; objects without IBT/SHSTK: $missing"
        log "hardening-check: $binary: control flow integrity: every object has IBT, SHSTK; the C library's start files (${start_files[*]}) have none, so no program here can show it" ;;
      "Fortify Source functions")
        [ "$binary" = "$lib" ] || fail "$binary: $line"
        unprotected=$(grep -E '^\s+unprotected:' "$tmp/hardening.log" | sed 's/.*unprotected: *//' | sort -u | tr '\n' ' ')
        [ "$unprotected" = "pread " ] || fail "$binary: $line (unprotected: $unprotected)"
        grep -q -- '-D_FORTIFY_SOURCE=2' "$build"/src/reader/CMakeFiles/ovra_reader.dir/flags.make \
          || fail "$binary: not compiled with -D_FORTIFY_SOURCE=2"
        log "hardening-check: $binary: fortify: compiled with -D_FORTIFY_SOURCE=2; its only fortifiable call, pread, gets the caller's buffer of unknown size" ;;
      *) fail "$binary: $line" ;;
    esac
  done < <(grep -E ': no(,|$)' "$tmp/hardening.log" | grep -v 'regular shared library (ignored)' || true)
  log "hardening-check: $binary: passed (no unexplained \"no\")"
done

# --- use ---
status=0
/usr/bin/ovra >"$tmp/ovra.out" 2>&1 || status=$?
head -n 1 "$tmp/ovra.out" | grep -q '^Executable-file library-manager' || fail "ovra printed no banner"
grep -q '^Commandline format: OVRA' "$tmp/ovra.out" || fail "ovra printed no usage"
[ "$status" -eq 1 ] || fail "ovra without arguments ended with $status, not 1"
log "ovra runs: banner and usage, exit code 1 (as without arguments it should)"
manpage=$(man -w ovra) || fail "man -w ovra"
[ "$manpage" = /usr/share/man/man1/ovra.1.gz ] || fail "man -w ovra gives $manpage"
log "man -w ovra: $manpage"

text='Hello from the installed package'
printf '%s\n' "$text" >"$tmp/hello.txt"
# shellcheck disable=SC2046
cc $(pkg-config --cflags ovra) "$source/examples/print_self.c" -o "$tmp/pc_shared" $(pkg-config --libs ovra)
# shellcheck disable=SC2046
cc $(pkg-config --cflags ovra) "$source/examples/print_self.c" -o "$tmp/pc_static" \
  "$(pkg-config --variable=libdir ovra)/libovra.a"
loaded=$(ldd "$tmp/pc_shared" | awk '$1 == "libovra.so.1" { print $3 }')
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$lib" ] || fail "pc_shared loads libovra.so.1 from '$loaded', not $lib"
for program in pc_shared pc_static; do
  (cd "$tmp" && ovra c "$program" hello.txt >/dev/null) || fail "ovra c $program hello.txt"
  out=$(cd "$tmp" && "./$program") || fail "$program"
  [ "$out" = "$text" ] || fail "$program printed: $out"
done
log "examples/print_self.c built with pkg-config against the installed libovra-dev (shared and static), stored a file with the installed ovra and read it back"
cflags=$(pkg-config --cflags ovra)
[ -z "$cflags" ] || fail "pkg-config --cflags ovra gives '$cflags', not the system's include path (nothing)"
log "pkg-config --cflags ovra: (nothing: the system's include path)"

if [ -f "$build/src/reader/physfs/libovra-physfs.so" ] && [ -f "$build/src/reader/sdl/libovra-sdl.so" ]; then
  sh "$source/tests/reader/game_test.sh" cmake "" "$source" >"$tmp/game.log" 2>&1 || { cat "$tmp/game.log"; fail "game project"; }
  sed 's/^game_test: /ci: game project against the installed packages: /' "$tmp/game.log"
fi

# --- remove ---
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >"$tmp/files"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$tmp/purge.log" 2>&1 \
  || { cat "$tmp/purge.log"; fail "apt-get purge"; }
installed=no
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed'; then fail "$p still installed"; fi
done
left=0
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A directory may stay when another package owns it too (/usr/bin, /usr/share/man/man1, ...).
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "ci: left behind: $path"
  left=$((left + 1))
done < <(grep -vx "/." "$tmp/files")
[ "$left" -eq 0 ] || fail "$left paths left after apt-get purge"
log "removed: apt-get purge ${packages[*]}; none of the $(wc -l <"$tmp/files") paths they listed is left"
