#!/usr/bin/env bash
# Runs every command of README.md, in order, in one shell, in a copy of the source tree, with
# HOME a new temporary directory, so that none of them goes stale:
# - a ```sh block is run line by line (set -e); a line `command   # prints: TEXT` must print
#   exactly TEXT;
# - a ```LANG FILE block (```c hello_self.c) is first written to FILE;
# - a block after `<!-- not run here: WHY -->` is skipped (WHY names what runs it instead), one
#   after `<!-- needs: PROGRAM... -->` only where each PROGRAM is found (else it says so);
# - other blocks (```text, and ```c without a file) are not commands.
#   tests/readme_test.sh [README]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
readme=${1:-$src/README.md}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-readme.XXXXXX")
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ovra" "$work/home"
git -C "$src" ls-files -z | (cd "$src" && tar --null -T - -cf -) | tar -C "$work/ovra" -xf -
export HOME=$work/home
export WINEDEBUG=-all WINEPREFIX=$work/wine DISPLAY=

# The script: each block as the rules above say.
awk -v q="'" '
  function shq(s) { gsub(q, q "\\" q q, s); return q s q }
  /^<!-- not run here:/ { skip = 1; next }
  /^<!-- needs:/ { needs = $0; sub(/^<!-- needs: */, "", needs); sub(/ *-->.*$/, "", needs); next }
  !inblock && /^```/ {
    inblock = 1; info = substr($0, 4); n = split(info, part, " "); lang = part[1]; file = n > 1 ? part[2] : ""
    mode = skip ? "skip" : file != "" ? "file" : lang == "sh" ? "run" : "none"
    block++
    if (mode == "skip") print "echo " shq("readme: block " block " not run here")
    if (mode == "run" && needs != "") {
      print "if ! ovra_readme_have " needs "; then echo " shq("readme: block " block " skipped, it needs: " needs) "; else"
      closing = "fi"
    }
    if (mode == "file") print "mkdir -p \"$(dirname " shq(file) ")\" && cat >" shq(file) " <<" q "OVRA_README_EOF" q
    next
  }
  inblock && /^```$/ {
    if (mode == "file") print "OVRA_README_EOF"
    if (closing != "") print closing
    inblock = 0; skip = 0; needs = ""; closing = ""
    next
  }
  inblock && mode == "file" { print; next }
  inblock && mode == "run" {
    line = $0
    print "ovra_readme_line=" shq(line)
    if (match(line, /#[ ]*prints: /)) {
      expected = substr(line, RSTART + RLENGTH)
      command = substr(line, 1, RSTART - 1)
      print "ovra_readme_out=$(" command ")"
      print "[ \"$ovra_readme_out\" = " shq(expected) " ] || { echo \"readme: FAILED: $ovra_readme_line printed: $ovra_readme_out\" >&2; exit 1; }"
    } else {
      print line
    }
    next
  }
' "$readme" >"$work/readme.sh"

cd "$work/ovra"
{
  echo 'set -eu'
  echo 'ovra_readme_have() { for p in "$@"; do command -v "$p" >/dev/null 2>&1 || return 1; done; }'
  echo 'trap '"'"'echo "readme: FAILED: $ovra_readme_line" >&2'"'"' ERR'
  cat "$work/readme.sh"
} >"$work/run.sh"
bash "$work/run.sh" >"$work/log" 2>&1 || { cat "$work/log"; echo "readme: FAILED (log above)"; exit 1; }
cp "$work/log" "${OVRA_README_LOG:-/dev/null}"
grep '^readme: ' "$work/log" || true
echo "readme: every command of $(basename "$readme") ran ($(grep -c '^```sh' "$readme") blocks of commands, $(grep -c 'prints: ' "$readme") outputs compared)"
