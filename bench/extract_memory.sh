#!/usr/bin/env bash
# Peak memory of `x` by the number of entries: archives of 5,000 and 20,000 files of 4 KiB (and
# 500 of 1 MiB) extracted on a tmpfs into an empty directory, with one worker and with the
# build's own count; the maximum resident set size that /usr/bin/time -v reports, median of RUNS.
#
#   bench/extract_memory.sh OVRA [RUNS]   (default 3 runs)
#
# Needs root (the tmpfs) and about 2.5 GiB of memory for it.
set -euo pipefail

bin=$(realpath "$1")
runs=${2:-3}

source "$(dirname "$0")/loop_bench.sh"
bench_work extract-memory
loop_fs tmpfs 2500M
d=$work/tmpfs

peak_kib() {  # workers archive -> KiB
  local w=$1 archive=$2
  rm -rf "$d/out"
  mkdir "$d/out"
  (cd "$d/out" && OVRA_EXTRACT_WORKERS=$w /usr/bin/time -f %M "$bin" x "$archive" '*.DAT' </dev/null 2>&1 >/dev/null | tail -n 1)
}

printf '| entries | one worker: peak RSS (KiB) | workers: peak RSS (KiB) |\n|---|---|---|\n'
for set in "5000 4096" "20000 4096" "500 1048576"; do
  read -r count bytes <<<"$set"
  mkdir -p "$d/src"
  head -c 35664 /dev/urandom >"$d/GAME.EXE"
  for ((k = 0; k < count; k++)); do head -c "$bytes" /dev/urandom >"$d/src/F$k.DAT"; done
  (cd "$d/src" && "$bin" c "$d/GAME.EXE" '*.DAT' >/dev/null)
  rm -rf "$d/src"
  declare -a one=() many=()
  for ((r = 0; r < runs; r++)); do
    one+=("$(peak_kib 1 "$d/GAME.EXE")")
    many+=("$(peak_kib "" "$d/GAME.EXE")")
  done
  med() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '| %s × %s | %s | %s |\n' "$count" "$([ "$bytes" = 4096 ] && echo 4 KiB || echo 1 MiB)" "$(med "${one[@]}")" "$(med "${many[@]}")"
  unset one many
  rm -rf "$d/out" "$d/GAME.EXE"
done
