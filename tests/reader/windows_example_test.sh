#!/bin/sh
# The Windows example under an emulator: a Linux ovra stores two files in print_self.exe, and the
# program, still runnable, prints each stored file byte for byte (line ends as stored).
set -eu
ovra=$1 program=$2 emulator=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$program" "$tmp/print_self.exe"
cd "$tmp"
printf 'Hello from inside the Windows program!\nSecond line, LF only.\r\nThird, CRLF.\n' > hello.txt
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "note %d\n", i }' > notes.txt  # past one 4 KiB read
"$ovra" c print_self.exe hello.txt notes.txt >/dev/null
for run in "HELLO.TXT hello.txt" "notes.txt notes.txt"; do
  set -- $run
  "$emulator" ./print_self.exe "$1" > out.txt
  cmp out.txt "$2" || { echo "print_self.exe $1 printed something else:"; od -c out.txt | head; exit 1; }
  echo "print_self.exe $1: ok"
done
if "$emulator" ./print_self.exe MISSING.TXT > out.txt 2>err.txt; then
  echo "print_self.exe MISSING.TXT succeeded"
  exit 1
fi
grep -q 'MISSING.TXT: no such entry' err.txt || { echo "unexpected error text:"; cat err.txt; exit 1; }
