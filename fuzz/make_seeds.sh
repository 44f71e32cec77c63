#!/usr/bin/env bash
# Seed corpora for the fuzz targets, made by the program itself:
#   make_seeds.sh OVRA_BINARY OUT_DIR   ->  OUT_DIR/archive/*, OUT_DIR/patterns/*
set -euo pipefail
ovra=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out/archive" "$out/patterns"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs ovra in a fresh directory holding GAME.EXE of $1 bytes, then keeps GAME.EXE as seed $2.
# The rest of the arguments are the steps, each a quoted ovra command line.
seed() {
  local exec_size=$1 name=$2
  shift 2
  rm -rf "$work/d" && mkdir -p "$work/d/SUB" && cd "$work/d"
  head -c "$exec_size" /dev/zero | tr '\0' 'M' > GAME.EXE
  printf 0123456789 > A.TXT
  printf abcde > B.TXT
  : > EMPTY.DAT
  printf 'in a directory' > SUB/C.TXT
  mkdir -p CFG LNK && printf 'through a link' > CFG/D.TXT && cp CFG/D.TXT LNK/E.TXT
  printf '%0253d' 0 > "$(printf '%0249d' 0).TXT"
  touch -d '1995-04-03 14:05:08' A.TXT B.TXT
  local step
  for step in "$@"; do
    eval "\"$ovra\" $step" < /dev/null > /dev/null || true
  done
  cp GAME.EXE "$out/archive/$name"
  cd "$work"
}

seed 1000 worked-example "c GAME.EXE A.TXT B.TXT"   # the 1,101-byte layout
seed 0 empty-exec "c GAME.EXE A.TXT"
seed 64 with-path "c GAME.EXE 'SUB/*.TXT' A.TXT EMPTY.DAT"
seed 64 without-path "-e c GAME.EXE 'SUB/*.TXT'"
seed 64 long-name "c GAME.EXE '0*.TXT'"
seed 64 after-add "c GAME.EXE A.TXT" "a GAME.EXE B.TXT EMPTY.DAT"
seed 64 after-delete "c GAME.EXE A.TXT B.TXT" "d GAME.EXE A.TXT"
seed 64 two-of-a-name "c GAME.EXE A.TXT A.TXT"
seed 64 through-links "c GAME.EXE 'CFG/*.TXT' 'LNK/*.TXT' A.TXT"
size=$(stat -c %s "$out/archive/worked-example")
[ "$size" = 1101 ] || { echo "worked example is $size bytes, not 1101" >&2; exit 1; }

# Names and patterns: the first byte holds the number of names less one, then texts
# separated by 0 bytes, names first.
i=0
while IFS='|' read -r names patterns; do
  count=$(($(tr -cd ',' <<<"$names" | wc -c)))
  {
    printf "\\x$(printf %02x "$count")"
    tr ',' '\0' <<<"$names" | tr -d '\n'
    printf '\0'
    tr ',' '\0' <<<"$patterns" | tr -d '\n'
  } > "$out/patterns/seed-$i"
  i=$((i + 1))
done <<'LIST'
A.TXT,README,.|*.*,*,*AB
ABC.TXT,A|A*,A*B
F.TXT,DIR\F.TXT,README,D.X\F.TXT|*.TXT
ABC.,ABC|*.
A.TXT,A.T,A.TT|*.T*,*.T?T
ABC.TXT,AB.TXT,ABC.DOC|AB*.TXT
ABC,AC|A?C,ABC?,ABC?*,ABC?*.*,ABC?*.TXT
A,A.B.C|?.*,*.B,*.B.C
ABC.EXE,abc.exe|A*,*.EXE
SUB\A.TXT,ABCDEFGHIJ.TXT|SUB\*.TXT,ABCDEFGHIJ.TXT,*.TXT
LIST
echo "seeds: $(ls "$out/archive" | wc -l) archives, $(ls "$out/patterns" | wc -l) pattern sets in $out"
