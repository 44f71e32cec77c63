#!/usr/bin/env bash
# Ends ovra.exe under Wine with SIGKILL at random moments of c, a, d, x (new files and
# overwrites) and e, and during a copy of 1 GiB; after each kill, and after the next run on the
# archive, nothing may be left: the archive is byte for byte the old or the new one, no
# ~OVRA~~*.TMP and no *.~OVRA~~n is anywhere, and every extracted file is whole or absent (an
# overwritten one whole, old or new). The next run is a writer that changes nothing after c, a
# and d (it cuts back the torn append of a c killed while it appended in place), a listing after
# x and e. Prints summary lines; exit 1 on any finding.
#   tests/windows_kill_sweep.sh OVRA_EXE WINE [RUNS] [JOBS] [SEED]
# WINEPREFIX must exist, its wineserver kept alive (wineserver -p).
set -uo pipefail
exe=$1 wine=$2 runs=${3:-300} jobs=${4:-6} seed=${5:-$$}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-kill.XXXXXX")
trap '[ -n "${OVRA_KILL_KEEP:-}" ] || rm -rf "$work"' EXIT
setarch=$(command -v setarch)
ovra() { "$setarch" x86_64 -R "$wine" "$exe" "$@"; }
ms() { echo $(($(date +%s%N) / 1000000)); }

# The scene: a program, files of many sizes, an archive of them, and the finished result of
# each command (the "new" archive, the extracted files).
scene=$work/scene
mkdir -p "$scene/out"
cd "$scene" || exit 1
head -c 300000 /dev/urandom >GAME.EXE
for k in 1 2 3 4 5 6 7 8; do head -c $((k * k * 150000 + k)) /dev/urandom >"D$k.DAT"; done
for k in 1 2; do head -c $((k * 3000000)) /dev/urandom >"N$k.DAT"; done
for k in 1 2 3 4 5 6 7 8; do head -c 1000 /dev/urandom >"out/D$k.DAT"; done
touch -d '2001-02-03 04:05:06' ./*.DAT
cp GAME.EXE ARC.EXE
ovra c ARC.EXE 'D*.DAT' >/dev/null || { echo "ci: FAILED: kill sweep: the scene's archive"; exit 1; }
# command | archive it changes (or reads) | arguments | input
commands=("c|NEW.EXE|c NEW.EXE D*.DAT|" "a|ARC.EXE|a ARC.EXE N1.DAT N2.DAT|" "d|ARC.EXE|d ARC.EXE D3.DAT D5.DAT|"
  "x|ARC.EXE|x ../ARC.EXE|" "o|ARC.EXE|x ../ARC.EXE|yyyyyyyyy" "e|ARC.EXE|e ../ARC.EXE|")

# A fresh copy of the scene in dir for the command: the files only read are links.
prepare() {
  local dir=$1 letter=$2
  rm -rf "$dir"
  mkdir -p "$dir/out"
  cp -l "$scene"/*.DAT "$dir/"
  cp "$scene/ARC.EXE" "$dir/"
  cp "$scene/GAME.EXE" "$dir/NEW.EXE"
  [ "$letter" = o ] && cp "$scene"/out/*.DAT "$dir/out/"
}

# Where the command runs: the output directory for x, o and e.
place() { case $2 in x | o | e) echo "$1/out" ;; *) echo "$1" ;; esac; }

# The reference result of each command, and how long it takes.
declare -A took
for entry in "${commands[@]}"; do
  IFS='|' read -r letter archive args input <<<"$entry"
  ref=$work/ref-$letter
  prepare "$ref" "$letter"
  t0=$(ms)
  # shellcheck disable=SC2086  # the arguments are words
  (set -f && cd "$(place "$ref" "$letter")" && ovra $args <<<"$input" >/dev/null 2>&1)
  took[$letter]=$(($(ms) - t0))
done

# What a killed run left in dir: empty when all is as it must be.
findings() {
  local dir=$1 letter=$2 archive=$3
  local ref=$work/ref-$letter
  find "$dir" \( -name '~OVRA~~*.TMP' -o -name '*.~OVRA~~[0-9]' \) -printf 'left %P\n'
  if ! cmp -s "$dir/$archive" "$ref/$archive" && ! cmp -s "$dir/$archive" "$scene/${archive/NEW.EXE/GAME.EXE}"; then
    echo "archive $archive neither old nor new ($(stat -c %s "$dir/$archive") bytes)"
  fi
  for f in "$dir"/out/*; do
    [ -e "$f" ] || continue
    local name=${f##*/}
    if [ "$letter" = o ] && cmp -s "$f" "$scene/out/$name"; then continue; fi
    cmp -s "$f" "$ref/out/$name" || echo "extracted $name short or wrong ($(stat -c %s "$f") bytes)"
  done
}

# One worker: its share of the runs, one line per run into its log.
worker() {
  local w=$1 dir=$work/w$1
  RANDOM=$((seed + w))
  for ((i = w; i < runs; i += jobs)); do
    IFS='|' read -r letter archive args input <<<"${commands[$((i % ${#commands[@]}))]}"
    prepare "$dir" "$letter"
    local limit=$((took[$letter] * 13 / 10 + 1))
    local delay=$(((RANDOM * 32768 + RANDOM) % limit))
    local at
    at=$(place "$dir" "$letter")
    # The subshell execs the program: its pid is the Wine process.
    # shellcheck disable=SC2086  # the arguments are words
    (set -f && cd "$at" && exec "$setarch" x86_64 -R "$wine" "$exe" $args <<<"$input" >/dev/null 2>&1) &
    local pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    local killed=1
    kill -9 "$pid" 2>/dev/null || killed=0
    wait "$pid" 2>/dev/null
    local at_once now state missing=0
    at_once=$(findings "$dir" "$letter" "$archive" | grep -c '^left' || true)
    # Missing (a replacement ended between its renames) or torn (c ended while it appended).
    findings "$dir" "$letter" "$archive" | grep -q '^archive' && missing=1
    # The next run on the archive: after c, a or d a writer that changes nothing (d of a name
    # stored nowhere, no to the question on a plain program), which cuts a torn append back;
    # after x and e a listing.
    case $letter in
    c | a | d) (cd "$dir" && ovra d "$archive" NOSUCH.DAT <<<n >/dev/null 2>&1) ;;
    *) (cd "$dir" && ovra l "$archive" >/dev/null 2>&1) ;;
    esac
    now=$(findings "$dir" "$letter" "$archive")
    if cmp -s "$dir/$archive" "$work/ref-$letter/$archive" && [ "$letter" != x ] && [ "$letter" != o ] && [ "$letter" != e ]; then
      state=new
    else
      state=old
    fi
    echo "$letter $delay $killed $state $at_once $missing ${now//$'\n'/; }" >>"$work/log.$w"
  done
}

t0=$(ms)
for ((w = 0; w < jobs; w++)); do worker "$w" & done
wait
sweep_ms=$(($(ms) - t0))
cat "$work"/log.* >"$work/all.log"

# The 1 GiB copy: c (in place), a and x, each killed once in the middle of its copy.
big_lines=()
big=$work/big
mkdir -p "$big/out"
cp "$scene/ARC.EXE" "$big/"
cp "$scene/GAME.EXE" "$big/NEW.EXE"
head -c $((${OVRA_KILL_BIG_MIB:-1024} << 20)) /dev/urandom >"$big/HUGE.DAT"
cp "$big/ARC.EXE" "$big/ARC.OLD"
for letter in c a x; do
  archive=ARC.EXE
  [ $letter = c ] && archive=NEW.EXE
  [ $letter = x ] && (cd "$big" && ovra a ARC.EXE HUGE.DAT >/dev/null 2>&1 && cp ARC.EXE ARC.OLD)
  cp "$big/$archive" "$big/OLD.EXE"
  case $letter in
  c) (cd "$big" && exec "$setarch" x86_64 -R "$wine" "$exe" c NEW.EXE HUGE.DAT >/dev/null 2>&1) & ;;
  a) (cd "$big" && exec "$setarch" x86_64 -R "$wine" "$exe" a ARC.EXE HUGE.DAT >/dev/null 2>&1) & ;;
  x) (cd "$big/out" && exec "$setarch" x86_64 -R "$wine" "$exe" x ../ARC.EXE HUGE.DAT >/dev/null 2>&1) & ;;
  esac
  pid=$!
  # Killed once the run has written some hundreds of MiB (Wine writes from the process itself).
  for ((t = 0; t < 600; t++)); do
    size=$(sed -n 's/^wchar: //p' "/proc/$pid/io" 2>/dev/null || echo 0)
    [ "${size:-0}" -ge $((300 << 20)) ] && break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ $letter = x ]; then
    (cd "$big" && ovra l ARC.EXE >/dev/null 2>&1)
  else
    (cd "$big" && ovra d "$archive" NOSUCH.DAT <<<n >/dev/null 2>&1)
  fi
  left=$(find "$big" \( -name '~OVRA~~*.TMP' -o -name '*.~OVRA~~[0-9]' -o -path '*/out/*' \) -printf '%P ')
  same="neither old nor new"
  cmp -s "$big/$archive" "$big/OLD.EXE" && same=old
  # A copy that ended before the kill: the new archive, the whole file.
  [ $letter != x ] && [ "$same" != old ] && (cd "$big" && ovra l "$archive" | grep -q HUGE.DAT) && same=new
  [ $letter = x ] && [ -n "$left" ] && cmp -s "$big/out/HUGE.DAT" "$big/HUGE.DAT" && left=""
  rm -rf "$big/out"/*
  big_lines+=("$letter killed at $((${size:-0} >> 20)) MiB written: archive $same, left: ${left:-nothing};")
  [ "$same" != "neither old nor new" ] && [ -z "$left" ] || echo "ci: FAILED: kill sweep, 1 GiB: $letter: archive $same, left: $left"
done
rm -rf "$big"

total=$(wc -l <"$work/all.log")
killed=$(awk '$3 == 1' "$work/all.log" | wc -l)
bad=$(awk 'NF > 6' "$work/all.log")
big_bad=$(printf '%s\n' "${big_lines[@]}" | grep -v 'archive old\|archive new' || true)
big_bad+=$(printf '%s\n' "${big_lines[@]}" | grep -v 'left: nothing;' || true)
per=$(for entry in "${commands[@]}"; do
  l=${entry%%|*}
  awk -v l="$l" -v t="${took[$l]}" '$1 == l {n++; if ($3 == 1) k++; if ($4 == "new") nw++; if ($5 > 0) s++; if ($6 > 0) m++}
    END {printf "%s %d killed of %d at 0-%d ms (a whole run alone %d ms), new archive after %d, something left right after the kill %d, archive missing or torn at once and put right by the next run %d; ", l == "o" ? "x over old files:" : l":", k, n, t * 1.3, t, nw, s, m}' "$work/all.log"
done)
echo "ci: kill sweep under Wine (seed $seed, $jobs at once, $((sweep_ms / 1000)) s): $total runs, $killed killed at a random moment: $per"
echo "ci: kill sweep, during a copy of 1 GiB: ${big_lines[*]}"
if [ -n "$bad" ] || [ -n "$big_bad" ]; then
  echo "ci: FAILED: kill sweep: left behind (command, delay ms, killed, archive, leftovers at once, archive missing at once, findings):"
  echo "$bad" | head -n 40
  exit 1
fi
echo "ci: kill sweep: after every run the archive was the old or the new one, nothing was left beside, no extracted file was short"
