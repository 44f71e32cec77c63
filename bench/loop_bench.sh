# Sourced by the benchmarks that time builds on loop-mounted images (create.sh, extract.sh,
# inplace.sh, ...): the build of this tree, their work directory, the mounts (always unmounted
# at the end), a clock and the figures.

# bench_build: builds ovra (RelWithDebInfo) of this source tree in $OVRA_BENCH_BUILD (default
# build-bench in the source tree); its path in $after.
bench_build() {
  local src build
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=${OVRA_BENCH_BUILD:-$src/build-bench}
  echo "Building ovra (RelWithDebInfo) in $build ..." >&2
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRA_TESTS=OFF >/dev/null
  cmake --build "$build" --target ovra -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  after=$build/ovra
}

# bench_work NAME: a fresh work directory in $work, removed at the end with every mount in it.
bench_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-bench-$1.XXXXXX")
  mounts=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  cd /  # a benchmark may stand in a mount
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}

# loop_fs FS SIZE [MKFS OPTION...]: a file system FS (ext4, xfs or btrfs) of SIZE on a loop
# image in $work, or a tmpfs of SIZE (tmpfs), mounted at $work/FS.
loop_fs() {
  local fs=$1 size=$2 img=$work/$1.img
  shift 2
  mkdir "$work/$fs"
  if [ "$fs" = tmpfs ]; then
    mount -t tmpfs -o size="$size" tmpfs "$work/$fs"
  else
    truncate -s "$size" "$img"
    case $fs in
      xfs) mkfs.xfs -q "$@" "$img" ;;
      btrfs) mkfs.btrfs -q -f "$@" "$img" >/dev/null ;;
      *) mkfs.ext4 -q "$@" "$img" ;;
    esac
    mount -o loop "$img" "$work/$fs"
  fi
  mounts+=("$work/$fs")
}
# unmount_fs FS: unmounts it at once (and drops its image), to free the space for the next.
unmount_fs() {
  umount "$work/$1"
  rm -f "$work/$1.img"
  rmdir "$work/$1"
}

now() { date +%s.%N; }
# in_turns ROUND WHO...: the order of a round's runs in the array `order`: WHO as given in even
# rounds, reversed in odd ones.
in_turns() {
  local round=$1 i
  shift
  order=("$@")
  if [ $((round % 2)) = 1 ]; then
    order=()
    for ((i = $#; i >= 1; i--)); do order+=("${!i}"); done
  fi
}
stats() {  # seconds... -> "median (min-max)"
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'
}
median() {  # numbers... -> their median
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio_stats() {  # ratios... -> "median [min-max]"
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f [%.2f-%.2f]", m, v[1], v[NR] }'
}
