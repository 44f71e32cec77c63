#!/usr/bin/env bash
# What the composition of host names (NFC) costs where names are many: `c` of 3,000 empty files
# and `x` of those 3,000 entries next to the same files (every name asked about, answered n),
# for ASCII names, composed accented names and decomposed ones, on tmpfs. The two builds take
# turns run by run, an untimed `sync` before each timed run. Figures: median of the runs in ms,
# with the fastest and the slowest.
#
#   bench/names.sh BEFORE AFTER [RUNS]   (default 7 runs)
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2") runs=${3:-7}
work=$(mktemp -d /dev/shm/ovra-bench-names.XXXXXX 2>/dev/null || mktemp -d "${TMPDIR:-/tmp}/ovra-bench-names.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 TZ=UTC

make_set() {  # DIR KIND
  mkdir -p "$1"
  local i
  for ((i = 0; i < 3000; i++)); do
    case $2 in
      ascii) : >"$1/file$i.dat" ;;
      composed) : >"$1/m$(printf '\xc3\xbc')sik$i.dat" ;;
      decomposed) : >"$1/mu$(printf '\xcc\x88')sik$i.dat" ;;
    esac
  done
  printf 'MZ' >"$1/../GAME.EXE.$2"
}

ms() { echo $((($2 - $1) / 1000000)); }
stats() { sort -n | awk '{a[NR]=$1} END {printf "%d ms (%d..%d)", a[int((NR+1)/2)], a[1], a[NR]}'; }

for kind in ascii composed decomposed; do
  make_set "$work/$kind/files" "$kind"
  for which in before after; do : >"$work/$kind.c.$which" >"$work/$kind.x.$which"; done
  for ((r = 0; r < runs; r++)); do
    for which in before after; do
      bin=${!which}
      cd "$work/$kind/files"
      cp "../GAME.EXE.$kind" ../GAME.EXE
      sync
      t0=$(date +%s%N); "$bin" c ../GAME.EXE '*.*' >/dev/null || true; t1=$(date +%s%N)
      ms "$t0" "$t1" >>"$work/$kind.c.$which"
      sync
      t0=$(date +%s%N); "$bin" x ../GAME.EXE '*.DAT' </dev/null >/dev/null || true; t1=$(date +%s%N)
      ms "$t0" "$t1" >>"$work/$kind.x.$which"
    done
  done
  for cmd in c x; do
    echo "$kind $cmd: before $(stats <"$work/$kind.$cmd.before"), after $(stats <"$work/$kind.$cmd.after")"
  done
done
