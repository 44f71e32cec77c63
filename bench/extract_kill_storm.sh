#!/usr/bin/env bash
# A storm of SIGKILLs on `x` of 2,000 files of 4 KiB with 4 workers (OVRA_EXTRACT_WORKERS=4),
# into an empty directory of a loop image (ext4, xfs, btrfs) or a tmpfs, each run killed at a
# random moment of its first 60 ms. After every kill each file there must equal its entry, and
# the files there must be the first entries of the archive (names appear in entry order).
# Prints the tally and any fault; exit 1 on a fault. By hand, as root.
#
#   bench/extract_kill_storm.sh OVRA [KILLS [FS]]   (default 60 kills, ext4)
set -euo pipefail

ovra=$(realpath "$1")
kills=${2:-60}
fs=${3:-ext4}
source "$(dirname "$0")/loop_bench.sh"
bench_work extract-storm
loop_fs "$fs" 1G
d=$work/$fs
mkdir "$d/src"
for ((k = 0; k < 2000; k++)); do head -c 4096 /dev/urandom >"$d/src/F$k.DAT"; done
head -c 35664 /dev/urandom >"$d/GAME.EXE"
(cd "$d/src" && "$ovra" c ../GAME.EXE '*.DAT' >/dev/null)
# The stored names in entry order.
"$ovra" l "$d/GAME.EXE" | LC_ALL=C awk -F'\xb3' '/\.DAT/ { gsub(/ /, "", $1); print $1 }' >"$work/order"

faults=0 cut_short=0
for ((k = 0; k < kills; k++)); do
  rm -rf "$d/out"
  mkdir "$d/out"
  (cd "$d/out" && exec env OVRA_EXTRACT_WORKERS=4 "$ovra" x ../GAME.EXE '*.DAT' </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep "0.0$((RANDOM % 6))$((RANDOM % 10))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  n=0
  for f in "$d"/out/*; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    cmp -s "$f" "$d/src/${f##*/}" || { echo "kill $k: ${f##*/} differs from its entry"; faults=$((faults + 1)); }
  done
  [ "$n" -lt 2000 ] && cut_short=$((cut_short + 1))
  if [ "$(head -n "$n" "$work/order" | LC_ALL=C sort)" != "$(ls "$d/out" | LC_ALL=C sort)" ]; then
    echo "kill $k: the $n files there are not the first $n entries"
    faults=$((faults + 1))
  fi
done
echo "$fs: $kills kills, $cut_short before the end, faults: $faults"
[ "$faults" = 0 ]
