#!/usr/bin/env bash
# The floor under x of many small files: bench/unnamed_floor.c makes 5,000 files of 4 KiB in
# an empty directory by the bare calls of each way, timed in turns with `tar xf` of the same
# files (the order reversed every other round, an untimed `sync` before every run), on loop
# images and a tmpfs. A row shows each way's median ratio to the round's `tar xf`, with the
# spread. `unnamed` with one thread is what one worker cannot come below; `ordered` with
# threads, what workers linking in entry order cannot.
#
#   bench/unnamed_floor.sh RUNS "FS..." "WAY:THREADS..."
#   e.g. bench/unnamed_floor.sh 7 "ext4 xfs btrfs tmpfs" "named:1 tar:1 unnamed:1 unnamed:4 ordered:4"
# Needs root (loop mounts) and a C compiler.
set -euo pipefail

runs=$1
filesystems=$2
read -r -a ways <<<"$3"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/loop_bench.sh"
bench_work unnamed-floor
floor=$work/unnamed_floor
cc -O2 -pthread -o "$floor" "$here/unnamed_floor.c"

# one WHO OUT: one timed run into the empty OUT; prints the seconds.
one() {
  local who=$1 out=$2 t0 t1
  rm -rf "$out"
  mkdir "$out"
  sync
  t0=$(now)
  if [ "$who" = tar ]; then
    (cd "$out" && tar xf "$work/files.tar")
  else
    "$floor" "${who%%:*}" "${who##*:}" 5000 "$out"
  fi
  t1=$(now)
  echo "$t1 - $t0" | bc
}

mkdir "$work/src"
for ((k = 0; k < 5000; k++)); do head -c 4096 /dev/urandom >"$work/src/F$k.DAT"; done
(cd "$work/src" && tar cf "$work/files.tar" -- *.DAT)
rm -rf "$work/src"

printf '| fs | tar xf (s) |'
for w in "${ways[@]}"; do printf ' %s / tar |' "$w"; done
printf '\n|---|---|'
for _ in "${ways[@]}"; do printf -- '---|'; done
printf '\n'
for fs in $filesystems; do
  loop_fs "$fs" 3G
  declare -a t_tar=()
  declare -A r_of=()
  for ((r = 0; r < runs; r++)); do
    in_turns "$r" tar "${ways[@]}"
    declare -A t_round=()
    for who in "${order[@]}"; do t_round[$who]=$(one "$who" "$work/$fs/out"); done
    t_tar+=("${t_round[tar]}")
    for w in "${ways[@]}"; do r_of[$w]+=" $(echo "scale=4; ${t_round[$w]} / ${t_round[tar]}" | bc)"; done
    unset t_round
  done
  printf '| %s | %.3f |' "$fs" "$(median "${t_tar[@]}")"
  # shellcheck disable=SC2086
  for w in "${ways[@]}"; do printf ' %s |' "$(ratio_stats ${r_of[$w]})"; done
  printf '\n'
  unset t_tar r_of
  rm -rf "$work/$fs/out"
  unmount_fs "$fs"
done
