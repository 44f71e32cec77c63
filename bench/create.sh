#!/usr/bin/env bash
# What `c` costs now that it builds the new file beside the program and renames it into place,
# against the in-place append before: `c` of a 1 GiB program with one small file, of a 4 MiB
# program with one small file, and of a small program with 5,000 files of 4 KiB, on ext4 and on
# XFS (reflink=1) loop images. The two builds take turns run by run; every timed run is
# preceded by a fresh copy of the program (a real copy, no shared blocks) and an untimed `sync`.
# Figures: median of the runs, with the fastest and the slowest.
#
#   bench/create.sh BEFORE [RUNS]   BEFORE: the ovra binary to compare with (default 5 runs)
#
# Needs root (loop mounts) and about 7 GiB free under TMPDIR. Environment: OVRA_BENCH_BUILD
# (build directory, default build-bench in the source tree).
set -euo pipefail

before=$(realpath "$1")
runs=${2:-5}
source "$(dirname "$0")/loop_bench.sh"
bench_build
bench_work create

printf '| file system | case | before (s) | after (s) |\n|---|---|---|---|\n'
for fs in ext4 xfs; do
  if [ $fs = xfs ]; then loop_fs $fs 6G -m reflink=1; else loop_fs $fs 6G; fi
  mnt=$work/$fs
  d=$mnt/data
  mkdir -p "$d/small"
  head -c $((1 << 30)) /dev/urandom >"$d/big.exe"
  head -c $((4 << 20)) /dev/urandom >"$d/mid.exe"
  head -c 35664 /dev/urandom >"$d/tiny.exe"
  head -c 4096 /dev/urandom >"$d/ONE.DAT"
  for ((k = 0; k < 5000; k++)); do head -c 4096 /dev/urandom >"$d/small/F$k.DAT"; done
  for case in "1 GiB program + 1 file:big.exe:.:ONE.DAT" "4 MiB program + 1 file:mid.exe:.:ONE.DAT" \
    "35 KiB program + 5,000 files of 4 KiB:tiny.exe:small:*.DAT"; do
    IFS=: read -r what prog cwd pattern <<<"$case"
    declare -a t_before=() t_after=()
    for ((r = 0; r < runs; r++)); do
      order="before after"
      [ $((r % 2)) = 1 ] && order="after before"
      for who in $order; do
        bin=$before
        [ $who = after ] && bin=$after
        rm -f "$d/P.EXE"
        cp --reflink=never "$d/$prog" "$d/P.EXE"
        sync
        t0=$(now)
        (cd "$d/$cwd" && "$bin" c "$d/P.EXE" "$pattern" >/dev/null)
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc)
        if [ $who = before ]; then t_before+=("$t"); else t_after+=("$t"); fi
      done
    done
    printf '| %s | %s | %s | %s |\n' "$fs" "$what" "$(stats "${t_before[@]}")" "$(stats "${t_after[@]}")"
    unset t_before t_after
  done
  rm -f "$d/P.EXE"
done
