#!/usr/bin/env bash
# `x` against `tar xf` of the same files, on loop images of ext4, XFS and btrfs and on a tmpfs:
# 5,000 files of 4 KiB and 500 files of 1 MiB, each extracted into an empty directory of the
# file system the archives lie on. In each round `tar xf` and every build given run once, in
# turns (the order reversed every other round), each after an untimed `sync`; a row shows the
# median time and the median ratio to the round's `tar xf`, with the spread of the ratios.
#
#   bench/extract_tar.sh RUNS "FS..." LABEL=OVRA[@WORKERS] ...
#   e.g. bench/extract_tar.sh 7 "ext4 xfs btrfs tmpfs" before=/work/base/build/ovra \
#          one=build/ovra@1 many=build/ovra
#
# @WORKERS sets OVRA_EXTRACT_WORKERS for that build (without it the build picks its own).
# Needs root (loop mounts) and about 7 GiB free under TMPDIR, and memory for a 3 GiB tmpfs.
set -euo pipefail

runs=$1
filesystems=$2
shift 2
labels=() bins=() workers=()
for arg in "$@"; do
  labels+=("${arg%%=*}")
  rest=${arg#*=}
  bins+=("$(realpath "${rest%@*}")")
  if [[ $rest == *@* ]]; then workers+=("${rest##*@}"); else workers+=(""); fi
done

source "$(dirname "$0")/loop_bench.sh"
bench_work extract-tar

# extract WHO DATA OUT: one timed run into the empty OUT; prints the seconds.
extract() {
  local who=$1 data=$2 out=$3 t0 t1
  rm -rf "$out"
  mkdir "$out"
  sync
  if [ "$who" = tar ]; then
    t0=$(now)
    (cd "$out" && tar xf "$data/files.tar")
    t1=$(now)
  else
    local bin=${bins[$who]} w=${workers[$who]}
    t0=$(now)
    (cd "$out" && OVRA_EXTRACT_WORKERS=$w "$bin" x "$data/GAME.EXE" '*.DAT' </dev/null >/dev/null)
    t1=$(now)
  fi
  echo "$t1 - $t0" | bc
}

# make_data DIR COUNT BYTES: the archives of COUNT files of BYTES each.
make_data() {
  local d=$1 count=$2 bytes=$3 k
  mkdir -p "$d/src"
  head -c 35664 /dev/urandom >"$d/GAME.EXE"
  for ((k = 0; k < count; k++)); do head -c "$bytes" /dev/urandom >"$d/src/F$k.DAT"; done
  (cd "$d/src" && "${bins[0]}" c "$d/GAME.EXE" '*.DAT' >/dev/null && tar cf "$d/files.tar" -- *.DAT)
  rm -rf "$d/src"
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'
}

printf '| fs | files | tar xf (s) |'
for l in "${labels[@]}"; do printf ' %s (s) | %s / tar |' "$l" "$l"; done
printf '\n|---|---|---|'
for _ in "${labels[@]}"; do printf -- '---|---|'; done
printf '\n'
for fs in $filesystems; do
  loop_fs "$fs" 3G
  for set in "5000 4096" "500 1048576"; do
    read -r count bytes <<<"$set"
    d=$work/$fs/data
    make_data "$d" "$count" "$bytes"
    declare -a t_tar=()
    declare -A t_of=() r_of=()
    for ((r = 0; r < runs; r++)); do
      in_turns "$r" tar "${!labels[@]}"
      declare -A t_round=()
      for who in "${order[@]}"; do
        t_round[$who]=$(extract "$who" "$d" "$work/$fs/out")
        n=$(find "$work/$fs/out" -type f | wc -l)
        [ "$n" = "$count" ] || { echo "$who made $n files, not $count" >&2; exit 1; }
      done
      t_tar+=("${t_round[tar]}")
      for i in "${!labels[@]}"; do
        t_of[$i]+=" ${t_round[$i]}"
        r_of[$i]+=" $(echo "scale=4; ${t_round[$i]} / ${t_round[tar]}" | bc)"
      done
      unset t_round
    done
    printf '| %s | %s × %s | %s |' "$fs" "$count" "$([ "$bytes" = 4096 ] && echo 4 KiB || echo 1 MiB)" "$(median "${t_tar[@]}")"
    for i in "${!labels[@]}"; do
      # shellcheck disable=SC2086
      printf ' %s | %s |' "$(median ${t_of[$i]})" "$(ratio_stats ${r_of[$i]})"
    done
    printf '\n'
    unset t_tar t_of r_of
    rm -rf "$d" "$work/$fs/out"
  done
  unmount_fs "$fs"
done
