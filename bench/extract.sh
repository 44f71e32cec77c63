#!/usr/bin/env bash
# What `x` costs now that each file is written without a name (or under a temporary one),
# flushed, and only then given its name: `x` of an archive of 5,000 files of 4 KiB into an
# empty directory, on ext4 and on XFS loop images. The two builds take turns run by run; each
# timed run starts from an empty output directory and an untimed `sync`. Figures: median of
# the runs, with the fastest and the slowest.
#
#   bench/extract.sh BEFORE AFTER [RUNS]   (default 5 runs)
#
# Needs root (loop mounts) and about 2 GiB free under TMPDIR.
set -euo pipefail

before=$(realpath "$1")
after=$(realpath "$2")
runs=${3:-5}

source "$(dirname "$0")/loop_bench.sh"
bench_work extract

printf '| file system | case | before (s) | after (s) |\n|---|---|---|---|\n'
for fs in ext4 xfs; do
  loop_fs $fs 1G
  mnt=$work/$fs
  d=$mnt/data
  mkdir -p "$d/small"
  head -c 35664 /dev/urandom >"$d/GAME.EXE"
  for ((k = 0; k < 5000; k++)); do head -c 4096 /dev/urandom >"$d/small/F$k.DAT"; done
  (cd "$d/small" && "$before" c "$d/GAME.EXE" '*.DAT' >/dev/null)
  rm -rf "$d/small"
  declare -a t_before=() t_after=()
  for ((r = 0; r < runs; r++)); do
    order="before after"
    [ $((r % 2)) = 1 ] && order="after before"
    for who in $order; do
      bin=$before
      [ $who = after ] && bin=$after
      rm -rf "$d/out"
      mkdir "$d/out"
      sync
      t0=$(now)
      (cd "$d/out" && "$bin" x "$d/GAME.EXE" '*.DAT' </dev/null >/dev/null)
      t1=$(now)
      [ "$(find "$d/out" -type f | wc -l)" = 5000 ] || { echo "x of $bin made no 5,000 files" >&2; exit 1; }
      t=$(echo "$t1 - $t0" | bc)
      if [ $who = before ]; then t_before+=("$t"); else t_after+=("$t"); fi
    done
  done
  printf '| %s | %s | %s | %s |\n' "$fs" "x of 5,000 files of 4 KiB" "$(stats "${t_before[@]}")" "$(stats "${t_after[@]}")"
  unset t_before t_after
  rm -rf "$d/out"
done
