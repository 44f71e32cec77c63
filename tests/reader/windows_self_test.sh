#!/bin/sh
# The path ovra_physfs_mount_self mounts on Windows, under an emulator: a Linux ovra stores a
# file in windows_self_path.exe, copied to a name with non-ASCII letters in a directory of
# spaces; the program finds its own path (in UTF-8), and ovra_open of it opens what
# ovra_open_self opens.
set -eu
ovra=$1 program=$2 emulator=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/Spiele und Mods"
exe="$tmp/Spiele und Mods/grüße.exe"
cp "$program" "$exe"
cd "$tmp"
printf 'stored text\n' > hello.txt
"$ovra" c "$exe" hello.txt >/dev/null
"$emulator" "$exe" >out.txt || { echo "windows_self_path failed:"; cat out.txt; exit 1; }
out=$(tr -d '\r' <out.txt)
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^self: .*Spiele und Mods[\\/]grüße\.exe$' || { echo "not the program's own path"; exit 1; }
printf '%s\n' "$out" | grep -qx 'entries: 1, first: HELLO.TXT:stored text' || { echo "unexpected entries"; exit 1; }
