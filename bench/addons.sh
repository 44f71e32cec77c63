#!/usr/bin/env bash
# The reader's glue against plain reading: every entry of a 1 GiB archive read through PhysFS
# (the ovra archiver) and through ovra_read, against `cat` of the same file. The three take
# turns run by run (in reverse order every other round), each after an untimed `sync`; the
# figures are medians with the fastest and slowest run. All runs read from the page cache, so
# the table shows what the code costs, not the disk.
#
#   bench/addons.sh           1 GiB: 256 entries of 4 MiB in 16 directories (about 2.1 GiB free space)
#   bench/addons.sh --quick   64 MiB, for trying the script
#
# Environment: OVRA_BENCH_BUILD (build directory, default build-bench in the source tree),
# OVRA_BENCH_RUNS (runs per command, default 9), TMPDIR (where the data is made).
set -euo pipefail
shopt -s inherit_errexit

entry_mib=4
case "${1:-}" in
  --quick | -q) entry_mib=1 dirs=4 per_dir=16 ;;
  "") dirs=16 per_dir=16 ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac
runs=${OVRA_BENCH_RUNS:-9}
total_mib=$((entry_mib * dirs * per_dir))

src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BENCH_BUILD:-$src/build-bench}
echo "Building ovra and the add-ons (Release) in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target ovra ovra_reader_static ovra_physfs -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
[ -f "$build/src/reader/physfs/libovra-physfs.so" ] || { echo "libovra-physfs was not built (PhysFS missing?)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-bench-addons.XXXXXX")
trap 'rm -rf "$work"' EXIT
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_mib" -lt $((total_mib * 2 + 100)) ]; then
  echo "Only $free_mib MiB free under $work; this run needs about $((total_mib * 2 + 100)) MiB." >&2
  exit 1
fi
cd "$work"
cc -O2 -I"$src/include" "$src/bench/read_entries.c" -o read_entries \
  "$build/src/reader/physfs/libovra-physfs.so" "$build/src/reader/libovra.a" -lphysfs \
  -Wl,-rpath,"$build/src/reader/physfs"

echo "Making a $total_mib MiB archive in $work ..." >&2
head -c 65536 /dev/urandom >GAME.EXE
patterns=()
for ((d = 0; d < dirs; d++)); do
  dir=$(printf 'D%02d' "$d")
  mkdir "$dir"
  for ((f = 0; f < per_dir; f++)); do head -c $((entry_mib << 20)) /dev/urandom >"$dir/$(printf 'F%03d.BIN' "$f")"; done
  patterns+=("$dir/*.BIN")
done
"$build/ovra" c GAME.EXE "${patterns[@]}" >/dev/null
rm -rf D[0-9][0-9]
want=$((total_mib << 20))
for mode in physfs ovra; do
  got=$(./read_entries "$mode" GAME.EXE)
  [ "$got" = "$want" ] || { echo "read_entries $mode read $got bytes, not $want" >&2; exit 1; }
done
cat GAME.EXE >/dev/null  # into the page cache

names=(cat physfs ovra_read)
commands=("cat GAME.EXE" "./read_entries physfs GAME.EXE" "./read_entries ovra GAME.EXE")
declare -a times=()
for ((round = 0; round < runs; round++)); do
  for ((j = 0; j < 3; j++)); do
    i=$((round % 2 ? 2 - j : j))
    sync
    t0=$(date +%s%N)
    ${commands[i]} >/dev/null
    t1=$(date +%s%N)
    times[i]="${times[i]:-} $(((t1 - t0) / 1000))"
  done
done

# stats MICROSECONDS...: median, fastest and slowest, in seconds.
stats() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.4f %.4f %.4f\n", m / 1e6, v[1] / 1e6, v[NR] / 1e6 }'
}
# shellcheck disable=SC2086
read -r cat_median _ _ <<<"$(stats ${times[0]})"
echo
echo "Every entry of a $total_mib MiB archive ($((dirs * per_dir)) entries of $entry_mib MiB), $runs runs each, page cache warm:"
echo
echo "| Reader | median | fastest - slowest | GiB/s | against cat |"
echo "|---|---|---|---|---|"
for i in 0 1 2; do
  # shellcheck disable=SC2086
  read -r median low high <<<"$(stats ${times[i]})"
  awk -v n="${names[i]}" -v m="$median" -v lo="$low" -v hi="$high" -v c="$cat_median" -v mib="$total_mib" \
    'BEGIN { printf "| %s | %.3f s | %.3f - %.3f s | %.2f | %.2f |\n", n, m, lo, hi, mib / 1024 / m, m / c }'
done
