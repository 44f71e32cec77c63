#!/usr/bin/env bash
# What `c` of one small file onto a large program costs, against appending that file to the
# program and flushing it (`cat small >> prog && sync -d prog`): a 256 MiB program and a file of
# 4 KiB, on ext4, XFS (reflink=1) and btrfs loop images, the build BEFORE and this one. The
# three take turns (the order rotates run by run); every timed run starts from a fresh copy of
# the program (a real copy, no shared blocks) after an untimed `sync`. Figures: median time
# with the fastest and the slowest, and the median of each run's ratio to the append in its
# round, with its spread.
#
#   bench/inplace.sh BEFORE [RUNS]   BEFORE: the ovra binary to compare with (default 15 runs)
#
# Needs root (loop mounts) and about 3 GiB free under TMPDIR. Environment: OVRA_BENCH_BUILD
# (build directory, default build-bench in the source tree).
set -euo pipefail

before=$(realpath "$1")
runs=${2:-15}
source "$(dirname "$0")/loop_bench.sh"
bench_build
bench_work inplace

# One timed run of who in the current directory, on P.EXE; seconds.
timed() {
  local t0 t1
  rm -f P.EXE
  cp --reflink=never prog.exe P.EXE
  sync
  t0=$EPOCHREALTIME
  case $1 in
    append) cat ONE.DAT >>P.EXE && sync -d P.EXE ;;
    before) "$before" c P.EXE ONE.DAT >/dev/null ;;
    after) "$after" c P.EXE ONE.DAT >/dev/null ;;
  esac
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc
}

ms_stats() {  # seconds... -> "median (min-max)" in milliseconds
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 * 1000 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f (%.1f-%.1f)", m, v[1], v[NR] }'
}

printf '| file system | append + fsync (ms) | before (ms) | after (ms) | before / append | after / append |\n'
printf '|---|---|---|---|---|---|\n'
for fs in ext4 xfs btrfs; do
  if [ $fs = xfs ]; then loop_fs $fs 1500M -m reflink=1; else loop_fs $fs 1500M; fi
  d=$work/$fs/data
  mkdir -p "$d"
  cd "$d"
  head -c $((256 << 20)) /dev/urandom >prog.exe
  head -c 4096 /dev/urandom >ONE.DAT
  declare -a t_append=() t_before=() t_after=() r_before=() r_after=()
  whos=(append before after)
  for ((r = 0; r < runs; r++)); do
    declare -A t=()
    for ((k = 0; k < 3; k++)); do
      who=${whos[$(((r + k) % 3))]}
      t[$who]=$(timed "$who")
    done
    t_append+=("${t[append]}") t_before+=("${t[before]}") t_after+=("${t[after]}")
    r_before+=("$(echo "${t[before]} / ${t[append]}" | bc -l)")
    r_after+=("$(echo "${t[after]} / ${t[append]}" | bc -l)")
    unset t
  done
  printf '| %s | %s | %s | %s | %s | %s |\n' "$fs" "$(ms_stats "${t_append[@]}")" "$(ms_stats "${t_before[@]}")" \
    "$(ms_stats "${t_after[@]}")" "$(ratio_stats "${r_before[@]}")" "$(ratio_stats "${r_after[@]}")"
  unset t_append t_before t_after r_before r_after
  rm -f P.EXE prog.exe
  cd "$work"
done
