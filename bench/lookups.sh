#!/usr/bin/env bash
# Name lookups: 100,000 lookups in archives of 1,000, 5,000 and 13,000 entries through ovra_find,
# through PhysFS with the ovra archiver (PHYSFS_exists) and through PhysFS's own zip archiver over
# a zip of the same files (stored, made by `zip -0`). The three take turns run by run, each after
# an untimed `sync`; the figures are medians with the fastest and slowest run. Also the time to
# open (mount) and the heap taken per entry.
#
#   bench/lookups.sh        Environment: OVRA_BENCH_BUILD (build directory, default build-bench),
#                           OVRA_BENCH_RUNS (runs per figure, default 9), TMPDIR.
#
# The names block holds at most 64 KiB, so the sizes use names as long as fit: 11 characters at
# 1,000 and 5,000 entries, 3 at 13,000.
set -euo pipefail
shopt -s inherit_errexit
runs=${OVRA_BENCH_RUNS:-9}
lookups=100000
src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BENCH_BUILD:-$src/build-bench}
command -v zip >/dev/null || { echo "needs zip (Debian: zip)" >&2; exit 1; }
echo "Building ovra and the add-ons (Release) in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target ovra ovra_reader_static ovra_physfs -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-bench-lookups.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cc -O2 -I"$src/include" "$src/bench/lookups.c" -o lookups \
  "$build/src/reader/physfs/libovra-physfs.so" "$build/src/reader/libovra.a" -lphysfs \
  -Wl,-rpath,"$build/src/reader/physfs"

# median MIN MAX of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

echo "| entries | name length | lookup | ns per lookup, median (min to max) | open, µs | heap per entry, bytes |"
echo "| ---: | ---: | --- | --- | --- | ---: |"
for entries in 1000 5000 13000; do
  length=$([ "$entries" -le 5000 ] && echo 11 || echo 3)
  rm -rf set && mkdir set
  # Distinct names of the length: a number in base 36, padded with letters.
  awk -v n="$entries" -v len="$length" 'BEGIN {
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for (i = 0; i < n; i++) {
      s = ""; v = i
      for (j = 0; j < len; j++) { s = substr(digits, v % 36 + 1, 1) s; v = int(v / 36) }
      if (len > 4) s = substr(s, 5) ".DAT"
      print s
    }
  }' >names
  [ "$(sort -u names | wc -l)" -eq "$entries" ] || { echo "names repeat" >&2; exit 1; }
  (cd set && xargs -a ../names -d '\n' sh -c 'for f; do printf x >"$f"; done' sh)
  head -c 65536 /dev/urandom >GAME.EXE
  (cd set && "$build/ovra" c ../GAME.EXE '*.*' >/dev/null)
  rm -f set.zip && (cd set && zip -q -0 ../set.zip -@ <../names)
  for mode in find physfs zip; do : >"$mode.runs"; done
  for ((r = 0; r < runs; r++)); do
    order="find physfs zip"
    ((r % 2 == 1)) && order="zip physfs find"
    for mode in $order; do
      sync
      archive=GAME.EXE
      [ "$mode" = zip ] && archive=set.zip
      ./lookups "$mode" "$archive" names "$lookups" >>"$mode.runs"
    done
  done
  for mode in find physfs zip; do
    label=$(case $mode in find) echo "ovra_find" ;; physfs) echo "PhysFS, ovra archiver" ;; zip) echo "PhysFS, zip archiver" ;; esac)
    per=$(awk '{ print $3 }' "$mode.runs" | stats)
    open=$(awk '{ print $1 }' "$mode.runs" | stats)
    heap=$(awk -v n="$entries" '{ print $2 / n }' "$mode.runs" | sort -g | awk '{ v[NR] = $1 } END { printf "%.0f", v[int((NR + 1) / 2)] }')
    echo "| $entries | $length | $label | $per | $open | $heap |"
  done
done
