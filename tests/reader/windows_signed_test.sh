#!/bin/sh
# A Windows program signed after its files were attached (Authenticode, osslsigncode, a throw-away
# certificate): the signature verifies, the program under an emulator reads its files, ovra and
# ovra.exe list and extract them, and every command that would change it refuses and leaves it
# as it was.
#   windows_signed_test.sh OVRA PRINT_SELF_EXE OVRA_EXE EMULATOR
set -eu
ovra=$1 program=$2 ovra_exe=$3 emulator=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "windows_signed_test: FAILED: $*" >&2; exit 1; }
cd "$tmp"
cp "$program" attached.exe
printf 'Hello from a signed program\n' >hello.txt
printf 'second file\n' >notes.txt
"$ovra" c attached.exe hello.txt notes.txt >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=ovra-test >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -n print_self -in attached.exe -out game.exe >sign.log 2>&1 \
  || { cat sign.log; fail "osslsigncode sign"; }
osslsigncode verify -in game.exe -CAfile cert.pem >verify.log 2>&1 || { cat verify.log; fail "osslsigncode verify"; }
grep -q 'Signature verification: ok' verify.log || { cat verify.log; fail "the signature does not verify"; }
echo "windows_signed_test: signed after the attach, $(stat -c %s attached.exe) + $(($(stat -c %s game.exe) - $(stat -c %s attached.exe))) bytes of certificate table: the signature verifies"

"$emulator" ./game.exe HELLO.TXT >out.txt || fail "game.exe HELLO.TXT"
cmp out.txt hello.txt || fail "game.exe printed $(cat out.txt)"
"$emulator" ./game.exe NOTES.TXT >out.txt || fail "game.exe NOTES.TXT"
cmp out.txt notes.txt || fail "game.exe printed $(cat out.txt)"
echo "windows_signed_test: the signed program reads its files under the emulator"

for lister in "$ovra" "$emulator $ovra_exe"; do
  $lister l game.exe >list.txt 2>&1 || { cat list.txt; fail "$lister l game.exe"; }
  grep -aq 'HELLO.TXT' list.txt && grep -aq 'NOTES.TXT' list.txt || { cat list.txt; fail "$lister l game.exe"; }
done
mkdir out
(cd out && "$ovra" x ../game.exe >/dev/null) || fail "ovra x game.exe"
cmp out/HELLO.TXT hello.txt && cmp out/NOTES.TXT notes.txt || fail "ovra x extracted other bytes"
echo "windows_signed_test: ovra l (and ovra.exe l) list the signed program's files, ovra x extracts them"

cp game.exe before.exe
for command in "c game.exe hello.txt" "a game.exe hello.txt" "u game.exe hello.txt" "f game.exe hello.txt" "d game.exe NOTES.TXT"; do
  # shellcheck disable=SC2086
  if "$ovra" $command >refused.txt 2>&1; then fail "ovra $command succeeded"; fi
  grep -q 'Program game.exe is signed: a change would break its signature!' refused.txt || { cat refused.txt; fail "ovra $command"; }
  cmp game.exe before.exe || fail "ovra $command changed the signed program"
done
osslsigncode verify -in game.exe -CAfile cert.pem >verify.log 2>&1 || { cat verify.log; fail "the signature after the refusals"; }
echo "windows_signed_test: c, a, u, f and d refuse the signed program and leave it as it was"
