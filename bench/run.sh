#!/usr/bin/env bash
# Measures ovra against the tools that do the same work (cp, cat, tar) on data made for the
# purpose, and prints one table of ratios. Each ovra run is paired with a run of its peer:
# the two take turns (in reverse order every other pair), an untimed `sync` comes before
# every timed run, and each row shows the median ratio of the pairs and its spread.
#
#   bench/run.sh [--quick] [--fs ext4|xfs|btrfs]
#
#   --quick   small sizes, for trying the script (about 1 GiB of space)
#   --fs FS   make a loop-mounted image of that file system (XFS with reflink=1) under
#             TMPDIR and work in it; the image is unmounted and removed afterwards. Needs
#             root and mkfs.FS (Debian: xfsprogs, btrfs-progs). Without --fs the data is
#             made under TMPDIR on whatever file system holds it.
#
# Environment: OVRA_BENCH_BUILD (build directory, default build-bench in the source tree),
# OVRA_BENCH_RUNS (pairs per row on large data; twice as many on small data), TMPDIR.
set -euo pipefail
shopt -s inherit_errexit

quick=0 fs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick | -q) quick=1 ;;
    --fs)
      fs=${2:-}
      shift
      ;;
    --fs=*) fs=${1#--fs=} ;;
    *)
      echo "usage: $0 [--quick] [--fs ext4|xfs|btrfs]" >&2
      exit 2
      ;;
  esac
  shift
done
case "$fs" in "" | ext4 | xfs | btrfs) ;; *)
  echo "$0: --fs takes ext4, xfs or btrfs" >&2
  exit 2
  ;;
esac

src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BENCH_BUILD:-$src/build-bench}

if [ "$quick" = 1 ]; then
  big_mib=64 files=500 runs=${OVRA_BENCH_RUNS:-3} need_mib=1024
else
  big_mib=1024 files=5000 runs=${OVRA_BENCH_RUNS:-5} need_mib=8192
fi
small_runs=$((runs * 2))
list_entries=4681 # names of 12 characters: 4,681 x 14 bytes fill the 65,535-byte names block

echo "Building ovra (Release) in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target ovra -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
ovra=$build/ovra

base=$(mktemp -d "${TMPDIR:-/tmp}/ovra-bench.XXXXXX")
mnt="" image=""
cleanup() {
  cd /
  if [ -n "$mnt" ] && mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt"; fi
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$fs" ]; then
  image=$base/fs.img
  mnt=$base/mnt
  mkdir "$mnt"
  truncate -s "$((need_mib + 1024))M" "$image"
  case "$fs" in
    ext4) mkfs.ext4 -q -F "$image" ;;
    xfs) mkfs.xfs -q -f -m reflink=1 "$image" ;;
    btrfs) mkfs.btrfs -q -f "$image" ;;
  esac
  mount -o loop "$image" "$mnt"
  work=$mnt/work
  mkdir "$work"
  where="$fs on a loop-mounted image (under ${TMPDIR:-/tmp})"
else
  work=$base/work
  mkdir "$work"
  where="$(df -PT "$work" | awk 'NR == 2 { print $2 }') under ${TMPDIR:-/tmp}"
fi
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "Only $free_mib MiB free under $work; this run needs about $need_mib MiB." >&2
  exit 1
fi
cd "$work"

if command -v hyperfine >/dev/null; then timer=hyperfine; else timer=bash; fi
echo "Timing with $timer: $runs pairs per row on large data, $small_runs on small." >&2

# one_run PREPARE COMMAND: runs PREPARE and then sync (both untimed), then prints the wall
# time of COMMAND in seconds. Output of COMMAND is discarded.
one_run() {
  local prepare="$1; sync" command=$2
  if [ "$timer" = hyperfine ]; then
    local shell=()
    # Without shell syntax the command runs directly, which times short commands better.
    case "$command" in *[\;\&\|\<\>]* | cd\ *) ;; *) shell=(--shell=none) ;; esac
    if ! hyperfine --style none ${shell[@]+"${shell[@]}"} --runs 1 --prepare "bash -c '$prepare'" \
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

# stats V...: median, min and max of the values.
stats() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.6f %.6f %.6f\n", m, v[1], v[NR] }'
}

# pairs N PREPARE_OVRA OVRA PREPARE_PEER PEER: N pairs, ovra first in even pairs and the
# peer first in odd ones. Sets t_ovra and t_peer (medians) and r_med, r_min, r_max (the
# ratios ovra / peer of the pairs).
pairs() {
  local n=$1 round a b
  local -a ta=() tb=() r=()
  for ((round = 0; round < n; round++)); do
    if ((round % 2)); then
      b=$(one_run "$4" "$5")
      a=$(one_run "$2" "$3")
    else
      a=$(one_run "$2" "$3")
      b=$(one_run "$4" "$5")
    fi
    ta+=("$a") tb+=("$b")
    r+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f", a / b }')")
  done
  read -r t_ovra _ _ <<<"$(stats "${ta[@]}")"
  read -r t_peer _ _ <<<"$(stats "${tb[@]}")"
  read -r r_med r_min r_max <<<"$(stats "${r[@]}")"
}

rows=()
# row WORK PEER GOAL: a row from the last pairs; GOAL is the highest ratio that meets it.
row() {
  local met=– goal=–
  if [ "$3" != – ]; then
    goal="≤ $3"
    met=$(awk -v r="$r_med" -v g="$3" 'BEGIN { print (r <= g + 0) ? "yes" : "no" }')
  fi
  rows+=("$(printf '| %s | %s | %.3f s | %.3f s | %.2f [%.2f–%.2f] | %s | %s |' \
    "$1" "$2" "$t_ovra" "$t_peer" "$r_med" "$r_min" "$r_max" "$goal" "$met")")
}
# info_row WORK TEXT: a row without a peer.
info_row() { rows+=("$(printf '| %s | – | %s | – | – | – | – |' "$1" "$2")"); }

# --- data ------------------------------------------------------------------
echo "Making data in $work ..." >&2
head -c 20000 /dev/urandom >exe.orig # a small executable part
chmod +x exe.orig
head -c $((big_mib * 1024 * 1024)) /dev/urandom >BIG.DAT
head -c 4096 /dev/urandom >NEW.BIN
mkdir D
for ((i = 0; i < files; i++)); do head -c 4096 /dev/urandom >"$(printf 'D/%04d.BIN' "$i")"; done
sync

big_label="$big_mib MiB"
[ "$big_mib" = 1024 ] && big_label="1 GiB"
goal_c=0.5 goal_a_reflink=1.0
[ "$fs" = btrfs ] && goal_c=1.0 goal_a_reflink=2.0

# 1. c of one big file onto a small executable.
echo "1/6 c of one $big_label file" >&2
pairs "$runs" \
  'rm -f out; cp exe.orig big.exe' "$ovra c big.exe BIG.DAT" \
  'rm -f out big.exe' 'cp exe.orig out && cat BIG.DAT >>out'
row "\`c\` one $big_label file" '`cp exe out && cat file >> out`' "$goal_c"
rm -f out big.exe

# 2. c of many small files.
echo "2/6 c of $files files of 4 KiB" >&2
pairs "$small_runs" \
  'rm -f small.tar; cp exe.orig small.exe' "$ovra c small.exe D/*.*" \
  'rm -f small.exe small.tar' 'tar cf small.tar D'
row "\`c\` $files × 4 KiB files" '`tar cf`' 0.9
rm -f small.exe small.tar

# 3. a of one small file to the big archive (each run adds one more entry of 4 KiB). The
# peers make the same new file: a plain copy flushed to disk, and (where the file system
# shares blocks) a clone flushed and put in place of an old file by a rename.
echo "3/6 a of one 4 KiB file to a $big_label archive" >&2
cp exe.orig big.exe
"$ovra" c big.exe BIG.DAT >/dev/null
pairs "$runs" 'rm -f b' "$ovra a big.exe NEW.BIN" 'rm -f b' 'cat big.exe >b && sync b'
info_row "\`a\` one 4 KiB file to a $big_label archive: seconds" "$(printf '%.3f s' "$t_ovra")"
if [ "$fs" = ext4 ] || [ -z "$fs" ]; then goal=1.05; else goal=–; fi
row '`a` the same' '`cat a > b && sync b`' "$goal"
pairs "$runs" 'rm -f b' "$ovra a big.exe NEW.BIN" 'rm -f b' 'cp --reflink=never big.exe b && sync b'
row '`a` the same' '`cp --reflink=never a b && sync b`' –
touch c
if cp --reflink=always NEW.BIN reflink.try 2>/dev/null; then
  pairs "$runs" 'rm -f b' "$ovra a big.exe NEW.BIN" \
    'rm -f b' 'cp --reflink=always big.exe b && sync b && mv b c'
  row '`a` the same' '`cp --reflink=always a b && sync b && mv b c`' "$goal_a_reflink"
else
  rows+=('| `a` the same | `cp --reflink=always a b && sync b && mv b c` | – | refused | – | – | – |')
fi
rm -f b c reflink.try
if [ "$big_mib" = 1024 ]; then
  # The same add to an archive of 1.88 GiB (near the format's limit of 2 GiB): where blocks
  # are shared it takes as long.
  head -c $((900 * 1024 * 1024)) BIG.DAT >PART.DAT
  cp exe.orig big2.exe
  "$ovra" c big2.exe BIG.DAT PART.DAT >/dev/null
  rm PART.DAT
  pairs "$runs" 'true' "$ovra a big2.exe NEW.BIN" 'true' "$ovra a big.exe NEW.BIN"
  info_row "\`a\` one 4 KiB file to a 1.88 GiB archive: seconds (ratio to 1 GiB)" \
    "$(printf '%.3f s (%.2f)' "$t_ovra" "$r_med")"
  rm -f big2.exe
fi
rm -f big.exe

# 4. x of the many-file archive, against tar xf of the same files.
echo "4/6 x of the $files-file archive" >&2
cp exe.orig small.exe
"$ovra" c small.exe 'D/*.*' >/dev/null
tar cf small.tar D
pairs "$small_runs" \
  'rm -rf X; mkdir X' "cd X && '$ovra' x ../small.exe 'D/*.*' </dev/null" \
  'rm -rf X; mkdir X' 'cd X && tar xf ../small.tar'
row "\`x\` $files files" '`tar xf`' 0.9
rm -rf X small.exe small.tar

# 5. l of an archive whose names block is full.
echo "5/6 l of an archive of $list_entries entries" >&2
mkdir L
for ((i = 0; i < list_entries; i++)); do : >"$(printf 'L/%06d.BIN' "$i")"; done
cp exe.orig list.exe
"$ovra" c list.exe 'L/*.*' >/dev/null
tar cf list.tar L
pairs "$small_runs" 'true' "$ovra l list.exe" 'true' 'tar tf list.tar'
row "\`l\` full names block ($list_entries names)" '`tar tf`' 0.5
rm -rf L list.exe list.tar

# 6. Peak memory on the big file.
echo "6/6 peak memory" >&2
peak_rss_kib() {
  /usr/bin/time -f '%M' -o rss.txt bash -c "exec $1" >/dev/null
  cat rss.txt
}
if [ -x /usr/bin/time ]; then
  cp exe.orig big.exe
  rss_c=$(peak_rss_kib "'$ovra' c big.exe BIG.DAT")
  rss_a=$(peak_rss_kib "'$ovra' a big.exe NEW.BIN")
  mkdir X
  rss_x=$(cd X && peak_rss_kib "'$ovra' x ../big.exe BIG.DAT </dev/null")
  rm -rf X big.exe
  info_row "peak RSS of \`c\`, \`a\`, \`x\` on the $big_label file" \
    "$(awk -v c="$rss_c" -v a="$rss_a" -v x="$rss_x" 'BEGIN { printf "%.1f, %.1f, %.1f MiB", c / 1024, a / 1024, x / 1024 }')"
fi

version=$("$ovra" 2>/dev/null | head -n 1 | sed 's/.*Version //' || true)
echo
echo "ovra $version ($build); data on $where; $(uname -r);" \
  "medians of $runs pairs (large data) or $small_runs pairs (small data), timed with $timer"
echo
echo "| work | peer | ovra | peer | ratio [min–max] | goal | met |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
