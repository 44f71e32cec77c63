#!/usr/bin/env bash
# `c` of 6,000 small files named one by one on the command line against `c` of the same files
# by one pattern, on tmpfs (stored under -e: 6,000 names with their directory would not fit
# the names block). Each build's two runs and the builds
# themselves take turns, an untimed `sync` before every timed run. Figures: median seconds of
# the runs, with the fastest and the slowest, and the ratio explicit / pattern of the medians.
#
#   bench/explicit_names.sh BUILD... [-- RUNS]   (default 5 runs)
set -euo pipefail
source "$(dirname "$0")/loop_bench.sh"  # now, stats, median (no mounts here)
builds=() runs=5
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then runs=$2; break; fi
  builds+=("$(realpath "$1")"); shift
done
work=$(mktemp -d /dev/shm/ovra-bench-explicit.XXXXXX 2>/dev/null || mktemp -d "${TMPDIR:-/tmp}/ovra-bench-explicit.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tiles"
names=()
for ((i = 0; i < 6000; i++)); do
  printf 'tile %d\n' "$i" >"$work/tiles/$i.dat"
  names+=("tiles/$i.dat")
done
printf 'MZ' >"$work/program"
cd "$work"

timed() {  # BUILD ARGS...: seconds of `BUILD c game ARGS...` on a fresh copy of the program
  local bin=$1 t0 t1; shift
  cp program game
  sync
  t0=$(now); "$bin" -e c game "$@" >/dev/null; t1=$(now)
  [ "$("$bin" l game | grep -c '^[0-9]*\.DAT ')" = 6000 ] || { echo "explicit_names: not 6000 entries" >&2; exit 1; }
  echo "$t1 - $t0" | bc
}
declare -A explicit pattern
for ((r = 0; r < runs; r++)); do
  for b in "${!builds[@]}"; do
    explicit[$b]+=" $(timed "${builds[$b]}" "${names[@]}")"
    pattern[$b]+=" $(timed "${builds[$b]}" 'tiles/*.dat')"
  done
done
echo "| build | 6,000 names, s | one pattern, s | ratio |"
echo "|---|---|---|---|"
for b in "${!builds[@]}"; do
  # shellcheck disable=SC2086
  e=$(median ${explicit[$b]}) p=$(median ${pattern[$b]})
  # shellcheck disable=SC2086
  echo "| ${builds[$b]} | $(stats ${explicit[$b]}) | $(stats ${pattern[$b]}) | $(echo "scale=1; $e / $p" | bc) |"
done
