#!/usr/bin/env bash
# Peak memory of `x` by the number of entries: archives of 1,000, 5,000 and 13,000 files of
# 4 KiB (13,000 names of three characters about fill the names block of 65,535 bytes, the most
# an archive holds) and of 500 files of 1 MiB, extracted on a tmpfs into an empty directory,
# with one worker and with four (OVRA_EXTRACT_WORKERS=4: every entry to the workers); the
# maximum resident set size that /usr/bin/time reports, median of RUNS.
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
  (cd "$d/out" && OVRA_EXTRACT_WORKERS=$w /usr/bin/time -f %M "$bin" x "$archive" '*' </dev/null 2>&1 >/dev/null | tail -n 1)
}

printf '| entries | one worker: peak RSS (KiB) | 4 workers: peak RSS (KiB) |\n|---|---|---|\n'
name_of() {  # k -> a name of three characters (0-9, A-Z)
  local digits=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ k=$1
  printf '%s%s%s' "${digits:k / 1296 % 36:1}" "${digits:k / 36 % 36:1}" "${digits:k % 36:1}"
}

for set in "1000 4096" "5000 4096" "13000 4096" "500 1048576"; do
  read -r count bytes <<<"$set"
  mkdir -p "$d/src"
  head -c 35664 /dev/urandom >"$d/GAME.EXE"
  for ((k = 0; k < count; k++)); do head -c "$bytes" /dev/urandom >"$d/src/$(name_of $k)"; done
  (cd "$d/src" && "$bin" c "$d/GAME.EXE" '*' >/dev/null)
  rm -rf "$d/src"
  declare -a one=() many=()
  for ((r = 0; r < runs; r++)); do
    one+=("$(peak_kib 1 "$d/GAME.EXE")")
    many+=("$(peak_kib 4 "$d/GAME.EXE")")
  done
  med() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '| %s × %s | %s | %s |\n' "$count" "$([ "$bytes" = 4096 ] && echo 4 KiB || echo 1 MiB)" "$(med "${one[@]}")" "$(med "${many[@]}")"
  unset one many
  rm -rf "$d/out" "$d/GAME.EXE"
done
