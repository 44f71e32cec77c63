#!/usr/bin/env bash
# Measures ovra against the tools that do the same work (cat, tar) on data made for the
# purpose, and prints one table of ratios. The commands of a row take turns run by run, so
# that a machine that gets busier or quieter meanwhile weighs on both alike; each figure is
# the median of several runs.
#
#   bench/run.sh           full sizes (a 1 GiB file, 5,000 files; about 7 GiB free space)
#   bench/run.sh --quick   small sizes, for trying the script (about 0.6 GiB)
#
# Environment: OVRA_BENCH_BUILD (build directory, default build-bench in the source tree),
# OVRA_BENCH_RUNS (runs per command on large data), TMPDIR (where the data is made).
set -euo pipefail
shopt -s inherit_errexit

quick=0
case "${1:-}" in
  --quick | -q) quick=1 ;;
  "") ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac

src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BENCH_BUILD:-$src/build-bench}

if [ "$quick" = 1 ]; then
  big_mib=64 files=500 list_entries=2000 runs=${OVRA_BENCH_RUNS:-3} need_mib=600
else
  big_mib=1024 files=5000 list_entries=21845 runs=${OVRA_BENCH_RUNS:-5} need_mib=7168
fi
small_runs=$((runs * 2))

echo "Building ovra (Release) in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target ovra -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
ovra=$build/ovra

buffer_expr=$(sed -n 's/^constexpr uint32_t COPY_BUFFER_SIZE = \(.*\);.*/\1/p' "$src/src/fileio/copy.h")
buffer_bytes=$((buffer_expr))

work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "Only $free_mib MiB free under $work; this run needs about $need_mib MiB." >&2
  exit 1
fi
cd "$work"

if command -v hyperfine >/dev/null; then timer=hyperfine; else timer=bash; fi
echo "Timing with $timer: $runs runs per command on large data, $small_runs on small." >&2

# one_run PREPARE COMMAND: runs PREPARE (untimed), then prints the wall time of COMMAND in
# seconds. Output of COMMAND is discarded.
one_run() {
  local prepare=$1 command=$2
  if [ "$timer" = hyperfine ]; then
    local shell=()
    # Without shell syntax the command runs directly, which times short commands better.
    case "$command $prepare" in *[\;\&\|\<\>]* | cd\ *) ;; *) shell=(--shell=none) ;; esac
    if ! hyperfine --style none ${shell[@]+"${shell[@]}"} --runs 1 --prepare "$prepare" \
      --export-json times.json "$command" >/dev/null 2>hyperfine.log; then
      cat hyperfine.log >&2
      return 1
    fi
    awk '/"times"/ { getline; gsub(/[ ,]/, ""); print; exit }' times.json
  else
    local t0 t1
    bash -c "$prepare"
    t0=$(date +%s%N)
    bash -c "$command" >/dev/null
    t1=$(date +%s%N)
    awk -v d=$((t1 - t0)) 'BEGIN { printf "%.6f\n", d / 1e9 }'
  fi
}

median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.6f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# medians RUNS PREPARE1 COMMAND1 [PREPARE2 COMMAND2 ...]: the median time of each command,
# on one line. In every round each command runs once, in reverse order every other round.
medians() {
  local n=$1
  shift
  local k=$(($# / 2)) round j i p c
  local -a times=()
  for ((round = 0; round < n; round++)); do
    for ((j = 0; j < k; j++)); do
      i=$((round % 2 ? k - 1 - j : j))
      p=$((2 * i + 1)) c=$((2 * i + 2))
      times[i]="${times[i]:-} $(one_run "${!p}" "${!c}")"
    done
  done
  local out=()
  for ((i = 0; i < k; i++)); do
    # shellcheck disable=SC2086  # the list of times splits into arguments
    out+=("$(median_of ${times[i]})")
  done
  echo "${out[@]}"
}

# peak_rss_kib COMMAND: the peak resident set of COMMAND, in KiB.
peak_rss_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o rss.txt bash -c "exec $1" >/dev/null
    cat rss.txt
  else
    python3 -c 'import resource, subprocess, sys
subprocess.run(["bash", "-c", "exec " + sys.argv[1]], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$1"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=()
# row WORK OVRA_SECONDS REFERENCE_SECONDS REFERENCE GOAL
row() {
  local r met
  r=$(ratio "$2" "$3")
  met=$(awk -v r="$r" -v g="$5" 'BEGIN { print (r <= g + 0) ? "yes" : "no" }')
  rows+=("$(printf '| %s | %.3f s | %s %.3f s | %s | <= %s | %s |' "$1" "$2" "$4" "$3" "$r" "$5" "$met")")
}
ref_rows=()
# ref_row WORK OVRA_SECONDS REFERENCE_SECONDS REFERENCE
ref_row() {
  ref_rows+=("$(printf '| %s | %.3f s | %s %.3f s | %s |' "$1" "$2" "$4" "$3" "$(ratio "$2" "$3")")")
}

# --- data ------------------------------------------------------------------
echo "Making data in $work ..." >&2
head -c 20000 /dev/urandom >exe.orig # a small executable part
chmod +x exe.orig
head -c $((big_mib * 1024 * 1024)) /dev/urandom >BIG.DAT
mkdir D
for ((i = 0; i < files; i++)); do
  # names of 10 characters: 5,000 of them fit the names block
  head -c 4096 /dev/urandom >"$(printf 'D/%04d.BIN' "$i")"
done
printf 'a small file\n' >NEW.TXT
sync

big_label="$big_mib MiB"
[ "$big_mib" = 1024 ] && big_label="1 GiB"

# 1. c of one big file onto a small executable.
echo "1/6 c of one $big_label file" >&2
result="$(medians "$runs" \
  'rm -f out; cp exe.orig big.exe; sync' "'$ovra' c big.exe BIG.DAT" \
  'rm -f out big.exe; sync' 'cat exe.orig BIG.DAT >out')"
read -r t_ovra t_ref <<<"$result"
row "\`c\` of one $big_label file onto a small executable" "$t_ovra" "$t_ref" '`cat exe file > out`' 1.05
rm -f out

# 2. c of many small files.
echo "2/6 c of $files files of 4 KiB" >&2
result="$(medians "$small_runs" \
  'rm -f small.tar; cp exe.orig small.exe; sync' "'$ovra' c small.exe 'D/*.*'" \
  'rm -f small.exe small.tar; sync' 'tar cf small.tar D')"
read -r t_ovra t_ref <<<"$result"
row "\`c\` of $files files of 4 KiB" "$t_ovra" "$t_ref" '`tar cf`' 1.0

# 3. a of one small file to the big archive (each run adds one more entry of 13 bytes).
# Besides cat, the copy made as a makes its new archive: flushed to disk, and put in the
# archive's place by a rename (the same bytes each time).
echo "3/6 a of one small file to a $big_label archive" >&2
cp exe.orig big.exe
"$ovra" c big.exe BIG.DAT >/dev/null
sync
commands=(
  'rm -f copy; sync' "'$ovra' a big.exe NEW.TXT"
  'rm -f copy; sync' 'cat big.exe >copy'
  'rm -f copy; sync' 'cat big.exe >copy && sync copy'
  'rm -f copy; sync' 'cat big.exe >copy && mv copy big.exe'
  'rm -f copy; sync' 'cat big.exe >copy && sync copy && mv copy big.exe'
)
if command -v cc >/dev/null; then
  # The same add with fsync made a no-op, to show what flushing the new archive costs.
  printf 'int fsync(int fd) { (void)fd; return 0; }\n' >nofsync.c
  cc -shared -fPIC -o nofsync.so nofsync.c
  commands+=('rm -f copy; sync' "LD_PRELOAD='$work/nofsync.so' '$ovra' a big.exe NEW.TXT")
fi
result="$(medians "$runs" "${commands[@]}")"
read -r t_ovra t_cat t_cat_sync t_cat_mv t_cat_sync_mv t_nosync <<<"$result"
row "\`a\` of one small file to a $big_label archive" "$t_ovra" "$t_cat" '`cat archive > copy`' 1.1
ref_row '`a` as in row 3' "$t_ovra" "$t_cat_sync" '`cat archive > copy && sync copy`'
ref_row '`a` as in row 3' "$t_ovra" "$t_cat_mv" '`cat archive > copy && mv copy archive`'
ref_row '`a` as in row 3' "$t_ovra" "$t_cat_sync_mv" '`cat archive > copy && sync copy && mv copy archive`'
if [ -n "${t_nosync:-}" ]; then
  ref_row '`a` as in row 3, its fsync made a no-op (LD_PRELOAD)' "$t_nosync" "$t_cat" '`cat archive > copy`'
  ref_row '`a` as in row 3, its fsync made a no-op (LD_PRELOAD)' "$t_nosync" "$t_cat_mv" \
    '`cat archive > copy && mv copy archive`'
fi
rm -f copy

# 4. x of the many-file archive, against tar xf of the same files.
echo "4/6 x of the $files-file archive" >&2
cp exe.orig small.exe
"$ovra" c small.exe 'D/*.*' >/dev/null
tar cf small.tar D
sync
result="$(medians "$small_runs" \
  'rm -rf X; mkdir X; sync' "cd X && '$ovra' x ../small.exe 'D/*.*' </dev/null" \
  'rm -rf X; mkdir X; sync' 'cd X && tar xf ../small.tar')"
read -r t_ovra t_ref <<<"$result"
row "\`x\` of the $files-file archive" "$t_ovra" "$t_ref" '`tar xf`' 1.0
rm -rf X

# 5. l of an archive whose names block is full: 21,845 one-character names take
# 21,845 x 3 = 65,535 bytes, the most the format holds (a name cannot be empty, so the
# 32,767-entry limit cannot be reached). 36 files, each stored several times.
echo "5/6 l of an archive of $list_entries entries" >&2
mkdir L
names=()
for c in {A..Z} {0..9}; do
  printf '%s' "$c" >"L/$c"
  names+=("$c")
done
patterns=()
for ((i = 0; i < list_entries; i++)); do patterns+=("${names[i % 36]}"); done
cp exe.orig list.exe
(cd L && "$ovra" c ../list.exe "${patterns[@]}" >/dev/null)
(cd L && tar cf ../list.tar "${patterns[@]}")
sync
result="$(medians "$small_runs" 'true' "'$ovra' l list.exe" 'true' 'tar tf list.tar')"
read -r t_ovra t_ref <<<"$result"
row "\`l\` of an archive of $list_entries entries (names block full)" "$t_ovra" "$t_ref" '`tar tf`' 1.0

# 6. Peak memory on the big file.
echo "6/6 peak memory" >&2
rm -f big.exe small.exe
cp exe.orig big.exe
rss_c=$(peak_rss_kib "'$ovra' c big.exe BIG.DAT")
rss_a=$(peak_rss_kib "'$ovra' a big.exe NEW.TXT")
mkdir X
rss_x=$(cd X && peak_rss_kib "'$ovra' x ../big.exe BIG.DAT </dev/null")
rm -rf X
limit_kib=$((buffer_bytes / 1024 + 16 * 1024))
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
for cmd in c a x; do
  var=rss_$cmd
  kib=${!var}
  met=no
  [ "$kib" -le "$limit_kib" ] && met=yes
  rows+=("$(printf '| peak RSS of `%s` on the %s file | %s MiB | copy buffer %s MiB | - | <= %s MiB | %s |' \
    "$cmd" "$big_label" "$(mib "$kib")" "$(mib $((buffer_bytes / 1024)))" "$(mib "$limit_kib")" "$met")")
done

version=$("$ovra" 2>/dev/null | head -n 1 | sed 's/.*Version //' || true)
echo
echo "ovra $version ($build), copy buffer $buffer_bytes bytes;" \
  "data on $(df -PT "$work" | awk 'NR == 2 { print $2 }') under ${TMPDIR:-/tmp};" \
  "medians of $runs runs (large data) or $small_runs runs (small data), timed with $timer"
echo
echo "| work | ovra | reference | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "For reference (no goal):"
echo
echo "| work | ovra | reference | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${ref_rows[@]}"
