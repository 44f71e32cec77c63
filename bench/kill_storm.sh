#!/usr/bin/env bash
# A storm of SIGKILLs on `c` of a 1.5 GiB file onto a program, in a directory that takes no new
# file (it is root's, the run is nobody's, the program nobody's and writable): c works in place.
# Each run is killed at a random moment of a clean run's duration (and a little past it), the
# next starts from whatever the kill left. After every kill the program's file must be the
# program as it was, the new archive byte for byte, or a torn append: the program, then part of
# the archive, then a rollback record that names the program's length and the archive's, which
# `l` refuses ("Not an Ovra(tm)-archive!") and which the next run cuts back before it goes on.
# The last run, not killed, must make the new archive. Prints the tally and any fault; exit 1
# on a fault. Too slow for CI (a few minutes); run it by hand as root.
#
#   bench/kill_storm.sh OVRA [KILLS [MIB]]   (default 30 kills, 1536 MiB)
set -euo pipefail

ovra=$(realpath "$1")
kills=${2:-30}
mib=${3:-1536}
source "$(dirname "$0")/loop_bench.sh"
bench_work storm
loop_fs ext4 $((mib * 2 + 800))M
d=$work/ext4/data
mkdir -p "$d"
cd "$d"
head -c 35664 /dev/urandom >PROG.EXE
head -c $((mib << 20)) /dev/urandom >BIG.DAT
touch -d '2001-02-03 04:05:06' BIG.DAT
cp PROG.EXE "$work/old.exe"
chown nobody PROG.EXE
chmod 755 "$d"
old_length=$(stat -c %s PROG.EXE)
# Run as nobody: setpriv becomes the program itself, so that its process id is the run's.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)

t0=$EPOCHREALTIME
"${as_nobody[@]}" "$ovra" c PROG.EXE BIG.DAT >/dev/null
duration_us=$(echo "($EPOCHREALTIME - $t0) * 1000000 / 1" | bc)
new_length=$(stat -c %s PROG.EXE)
new_sum=$(md5sum <PROG.EXE)
[ "$(ls "$d")" = "$(printf 'BIG.DAT\nPROG.EXE')" ] || { echo "storm: the clean run left $(ls "$d")"; exit 1; }
truncate -s "$old_length" PROG.EXE
echo "storm: clean run $((duration_us / 1000)) ms, program $old_length bytes, archive $new_length bytes"

# old | new | torn | neither: what the program's file is now.
state_of() {
  local size record
  size=$(stat -c %s PROG.EXE)
  if [ "$size" = "$old_length" ] && cmp -s PROG.EXE "$work/old.exe"; then
    echo old
  elif [ "$size" = "$new_length" ] && [ "$(md5sum <PROG.EXE)" = "$new_sum" ]; then
    echo new
  elif [ "$size" = $((new_length + 24)) ] && [ "$(tail -c 4 PROG.EXE)" = Ovrb ] &&
    record=$(od -An -t u8 -j "$new_length" -N 16 PROG.EXE | tr -s ' ' ' ') &&
    [ "$record" = " $old_length $new_length" ] && cmp -s -n "$old_length" PROG.EXE "$work/old.exe"; then
    echo torn
  else
    echo neither
  fi
}

declare -A tally=()
faults=0
for ((i = 1; i <= kills; i++)); do
  "${as_nobody[@]}" "$ovra" c PROG.EXE BIG.DAT >/dev/null 2>&1 </dev/null &
  pid=$!
  delay_us=$(((RANDOM * 32768 + RANDOM) % (duration_us * 6 / 5)))
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null && code=0 || code=$?
  state=$(state_of)
  tally[$state]=$((${tally[$state]:-0} + 1))
  case $state in
    neither)
      echo "storm: FAULT after kill $i (exit $code): $(stat -c %s PROG.EXE) bytes, neither"
      faults=$((faults + 1))
      cp "$work/old.exe" PROG.EXE
      ;;
    torn)
      listed=$("$ovra" l PROG.EXE 2>&1 </dev/null) && code=0 || code=$?
      if [ "$code" != 255 ] || [[ $listed != *"Not an Ovra(tm)-archive!"* ]]; then
        echo "storm: FAULT after kill $i: l did not refuse the torn append (exit $code): $listed"
        faults=$((faults + 1))
      fi
      ;;
    new) truncate -s "$old_length" PROG.EXE ;;  # the program again, for the next kill
  esac
  if [ "$(ls "$d")" != "$(printf 'BIG.DAT\nPROG.EXE')" ]; then
    echo "storm: FAULT after kill $i: the directory holds $(ls "$d" | tr '\n' ' ')"
    faults=$((faults + 1))
  fi
done
"${as_nobody[@]}" "$ovra" c PROG.EXE BIG.DAT >/dev/null
last=$(state_of)
[ "$last" = new ] || { echo "storm: FAULT: the run after the storm left $last"; faults=$((faults + 1)); }
echo "storm: $kills kills: the program as it was ${tally[old]:-0}, a torn append ${tally[torn]:-0}" \
  "(each refused by l and cut back by the next run), the new archive ${tally[new]:-0}," \
  "neither ${tally[neither]:-0}; the run after the storm: $last"
[ "$faults" = 0 ]
