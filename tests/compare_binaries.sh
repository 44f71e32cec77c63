#!/usr/bin/env bash
# Runs two builds of ovra through the same scripted sessions (every command, its errors and its
# dialogues) and compares what each printed, its exit code and every file it left. For a change
# that must not change what the program does (a refactor). Prints one line per session and
# fails when any differs.
#   tests/compare_binaries.sh OLD_OVRA NEW_OVRA
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-compare.XXXXXX")
[ -n "${OVRA_COMPARE_KEEP:-}" ] || trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
export TZ=UTC LANG=C.UTF-8
start=$(($(date +%s) - 1))

# The fixture every session starts from.
fixture() {
  local d=$1
  mkdir -p "$d/SUB/DEEP" "$d/OUT"
  printf 'MZ%02998d' 0 >"$d/GAME.EXE"
  printf 'alpha\n' >"$d/A.TXT"
  printf 'bravo, a little longer\n' >"$d/B.TXT"
  printf 'charlie in SUB\n' >"$d/SUB/C.TXT"
  printf 'delta deep down\n' >"$d/SUB/DEEP/D.TXT"
  head -c 300000 /dev/zero | tr '\0' 'x' >"$d/BIG.DAT"
  printf 'plain file\n' >"$d/PLAIN.BIN"
  printf 'ni\xc3\xb1o\n' >"$d/ni$(printf '\xc3\xb1')o.txt"
  touch -d '2001-06-07 08:09:10' "$d/A.TXT" "$d/B.TXT" "$d/SUB/C.TXT" "$d/SUB/DEEP/D.TXT" "$d/BIG.DAT" \
    "$d/PLAIN.BIN" "$d/ni"*o.txt "$d/GAME.EXE"
}

# session NAME INPUT STEP...: each step `ARGS` of ovra, with INPUT on standard input, or
# `@shell command` ($OVRA is the build); run in order in a fresh copy of the fixture.
sessions=()
session() { sessions+=("$1"); eval "steps_$1=(\"\${@:3}\")"; eval "input_$1=\$2"; }

session usage '' '' 'GAME.EXE' '-z l GAME.EXE' 'q GAME.EXE' 'l NOFILE.EXE' 'lx GAME.EXE' '-e' 'l SUB'
session create '' 'c GAME.EXE A.TXT B.TXT' 'l GAME.EXE' 'l GAME.EXE *.TXT' 'l GAME.EXE A.TXT ZZ.TXT'
session create_nothing '' 'c GAME.EXE NONE.*' 'c GAME.EXE'
session create_paths '' 'c GAME.EXE SUB\*.* A.TXT' 'l GAME.EXE' 'x GAME.EXE' '-e c PLAIN.BIN SUB\DEEP\*.*' 'l PLAIN.BIN'
session create_twice_no 'n' 'c GAME.EXE A.TXT' 'c GAME.EXE B.TXT' 'l GAME.EXE'
session create_twice_yes 'y' 'c GAME.EXE A.TXT' 'c GAME.EXE B.TXT' 'l GAME.EXE'
session add '' 'c GAME.EXE A.TXT' 'a GAME.EXE B.TXT BIG.DAT' 'a GAME.EXE SUB\*.*' '-e a GAME.EXE SUB\DEEP\D.TXT' 'l GAME.EXE' 'a GAME.EXE A.TXT'
session update '' 'c GAME.EXE A.TXT B.TXT SUB\C.TXT' '@echo newer >A.TXT; touch -d "2020-01-02 03:04:05" A.TXT SUB/C.TXT' 'u GAME.EXE *.TXT' 'l GAME.EXE' 'u GAME.EXE SUB\*.*' '-p u GAME.EXE SUB\C.TXT' 'l GAME.EXE'
session freshen '' 'c GAME.EXE A.TXT B.TXT' '@echo fresher >B.TXT; touch -d "2020-01-02 03:04:05" B.TXT' 'f GAME.EXE *.*' 'l GAME.EXE' 'f GAME.EXE NONE.TXT' '-e -p f GAME.EXE SUB\C.TXT'
session delete '' 'c GAME.EXE A.TXT B.TXT BIG.DAT' 'd GAME.EXE B.TXT' 'l GAME.EXE' 'd GAME.EXE *.*' 'l GAME.EXE' 'd GAME.EXE NONE.TXT'
session extract_e 'nyynNEW.TXT\n' 'c GAME.EXE A.TXT B.TXT SUB\C.TXT' 'e GAME.EXE' 'e GAME.EXE A.TXT' 'e GAME.EXE B.TXT' '@cd OUT && "$OVRA" e ../GAME.EXE' '@ls OUT'
session extract_x 'yy' 'c GAME.EXE SUB\C.TXT SUB\DEEP\D.TXT A.TXT' '@rm -rf SUB' 'x GAME.EXE' 'x GAME.EXE SUB\C.TXT' 'x GAME.EXE NONE.TXT'
session not_archive_no 'nnnnnnn' 'l PLAIN.BIN' 'a PLAIN.BIN A.TXT' 'u PLAIN.BIN A.TXT' 'f PLAIN.BIN A.TXT' 'd PLAIN.BIN A.TXT' 'e PLAIN.BIN' 'x PLAIN.BIN'
session not_archive_yes_a 'y' 'a PLAIN.BIN A.TXT B.TXT' 'l PLAIN.BIN'
session not_archive_yes_d 'y' 'd PLAIN.BIN *.*' 'l PLAIN.BIN'
session not_archive_yes_e 'y' 'e PLAIN.BIN' 'l PLAIN.BIN'
session not_archive_yes_x 'y' 'x PLAIN.BIN SUB\*.*' 'l PLAIN.BIN'
session dos_names '' 'c GAME.EXE ni*' 'l GAME.EXE' "c GAME.EXE $(printf 'caf\xe2\x82\xac.txt')" "a GAME.EXE $(printf '\xe2\x82\xac*')" 'a GAME.EXE ni?o.txt'
session corrupt '' 'c GAME.EXE A.TXT' '@printf XXXX | dd of=GAME.EXE bs=1 seek=3040 conv=notrunc 2>/dev/null' 'l GAME.EXE' 'a GAME.EXE B.TXT' 'x GAME.EXE'
session write_fails '' 'c GAME.EXE A.TXT' '@(trap "" XFSZ; ulimit -f 4; "$OVRA" a GAME.EXE BIG.DAT); echo "exit $?"' '@(trap "" XFSZ; ulimit -f 4; "$OVRA" c PLAIN.BIN BIG.DAT); echo "exit $?"' 'l GAME.EXE' '@(trap "" XFSZ; ulimit -f 1; cd OUT && "$OVRA" x ../GAME.EXE); echo "exit $?"'
session temp_taken '' 'c GAME.EXE A.TXT' '@echo taken >"~OVRA~~~.TMP"' 'a GAME.EXE B.TXT' 'l GAME.EXE'
session read_fails '' 'c GAME.EXE A.TXT' '@chmod 000 B.TXT' '@setpriv --reuid=65534 --regid=65534 --clear-groups "$OVRA" a GAME.EXE B.TXT; echo "exit $?"' '@chmod 644 B.TXT'

run_session() {
  local ovra=$1 name=$2 dir=$3
  fixture "$dir"
  chmod 777 "$dir" "$dir/OUT"
  local -n steps="steps_$name"
  local -n input="input_$name"
  local log=$dir.log
  : >"$log"
  for step in "${steps[@]}"; do
    echo "## $step" >>"$log"
    if [[ $step == @* ]]; then
      (cd "$dir" && OVRA=$ovra bash -c "${step:1}") >>"$log" 2>&1
    else
      # shellcheck disable=SC2086
      printf "%b" "$input" >"$dir.input"
      (cd "$dir" && set -f && "$ovra" $step <"$dir.input") >>"$log" 2>&1
      echo "exit $?" >>"$log"
      # The exec entry's stamp is the archive file's: fixed again, so that a listing is the same
      # whenever it runs.
      (cd "$dir" && for f in GAME.EXE PLAIN.BIN; do [ -f "$f" ] && touch -d '2002-03-04 05:06:07' "$f"; done)
    fi
  done
  # What is left: kind, mode, size, the time stamp where it was set from a stored one (a file
  # written by the run itself is only "new"), name; and every file's bytes.
  (cd "$dir" && find . -printf '%y %m %s %T@ %p\n' |
    awk -v since="$start" '{ $4 = ($4 >= since ? "new" : strftime("%Y-%m-%d %H:%M:%S", $4, 1)); print }' | sort &&
    find . -type f -print0 | sort -z | xargs -0 sha256sum) >>"$log"
}

differ=0
for name in "${sessions[@]}"; do
  run_session "$old" "$name" "$work/old-$name"
  run_session "$new" "$name" "$work/new-$name"
  if cmp -s "$work/old-$name.log" "$work/new-$name.log"; then
    echo "same: $name ($(grep -c '^## ' "$work/old-$name.log") steps, $(grep -c '^exit ' "$work/old-$name.log") runs)"
  else
    echo "DIFFERENT: $name"
    diff "$work/old-$name.log" "$work/new-$name.log" | head -20
    differ=1
  fi
done
exit "$differ"
