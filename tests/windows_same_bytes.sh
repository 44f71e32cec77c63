#!/usr/bin/env bash
# The Linux program and the Windows one (under Wine) make an archive of the same files with the
# same stamps: the bytes must be equal, and each must list the other's archive alike.
#   tests/windows_same_bytes.sh LINUX_OVRA OVRA_EXE WINE
set -euo pipefail
linux=$1 exe=$2 wine=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=UTC
for side in linux win; do
  mkdir -p "$work/$side/sub"
  head -c 4096 /dev/zero | tr '\0' 'M' >"$work/$side/GAME.EXE"
  printf 'alpha\n' >"$work/$side/a.txt"
  printf 'caf\xc3\xa9\n' >"$work/$side/"$'caf\xc3\xa9.txt'
  seq 1 20000 >"$work/$side/sub/b.dat"
  touch -d '1995-04-03 14:05:08' "$work/$side/a.txt"
  touch -d '2001-07-30 23:59:59' "$work/$side/"$'caf\xc3\xa9.txt'
  touch -d '1979-12-31 23:00:00' "$work/$side/sub/b.dat"
done
(cd "$work/linux" && "$linux" c GAME.EXE '*.TXT' 'SUB\*.*' >/dev/null)
(cd "$work/win" && setarch x86_64 -R "$wine" "$exe" c GAME.EXE '*.TXT' 'SUB\*.*' >/dev/null)
size=$(stat -c %s "$work/linux/GAME.EXE")
if cmp -s "$work/linux/GAME.EXE" "$work/win/GAME.EXE"; then
  echo "ci: archives made by ovra and by ovra.exe from the same files and stamps: identical ($size bytes, sha256 $(sha256sum <"$work/linux/GAME.EXE" | cut -c1-16))"
else
  echo "ci: FAILED: archives made by ovra and by ovra.exe differ"; cmp "$work/linux/GAME.EXE" "$work/win/GAME.EXE" || true
  exit 1
fi
# Each reads the other's. The listing shows the program's own stamp: one for both.
touch -d '2002-02-02 12:00:00' "$work/linux/GAME.EXE" "$work/win/GAME.EXE"
(cd "$work/linux" && "$linux" l ../win/GAME.EXE) | sed 's#\.\./win/#ARCHIVE#' >"$work/by-linux.txt"
(cd "$work/win" && setarch x86_64 -R "$wine" "$exe" l ../linux/GAME.EXE) | sed 's#\.\./linux/#ARCHIVE#' >"$work/by-windows.txt"
if cmp -s "$work/by-linux.txt" "$work/by-windows.txt"; then
  echo "ci: each program lists the other's archive alike ($(grep -c '^' "$work/by-linux.txt") lines)"
else
  echo "ci: FAILED: the listings differ"; diff "$work/by-linux.txt" "$work/by-windows.txt" || true
  exit 1
fi
