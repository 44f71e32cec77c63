#!/usr/bin/env bash
# Interrupts and failures at every system call: for each command, one clean run is traced,
# then the run is repeated once for every call k of every system call S with
#   strace -e inject=S:signal=SIGTERM:when=k, with signal=SIGKILL, and for the calls that
# write, name or remove files with error=EIO (and ENOSPC for writes). After each run the
# archive is byte for byte the old one or the new one (after SIGKILL, c in place may leave the
# program with a torn append behind it: then l refuses it and the next c cuts it back and
# makes the new archive), no ~OVRA~~*.TMP is left (after SIGKILL one may stay, but then the
# next run works), no extracted file is short or differs from its
# entry (a file overwritten is the old one or the new one, its permission bits kept), and a run
# that did not reach the new state did not exit 0. x runs into an empty directory, over an old
# file, and over one with a second link, which is written in place (there a failure may leave
# the first part of the new file, never other bytes, and the link stays); with OVRA_NO_UNNAMED
# (ovra whose table of system calls refuses O_TMPFILE, as a file system without unnamed files
# does) x over an old file and a across file systems run also there, so that the temporary
# names beside are taken.
#
#   tests/sweep.sh OVRA [SUMMARY_FILE [OVRA_NO_UNNAMED]]
# Prints one line per command and kind, and every fault found; exit 1 on any fault, 77 when
# strace is missing. The archive goes on another file system too: a tmpfs mounted for the
# run (as root), else /dev/shm where it is one.
set -uo pipefail

if [ "${1:-}" = --one ]; then
  shift
  mode=one
else
  mode=all
fi

bin=$(realpath "$1")
# The --one runs take it from the environment, as the list of scenarios.
[ $mode = all ] && no_unnamed_bin=""
[ $mode = all ] && [ -n "${3:-}" ] && no_unnamed_bin=$(realpath "$3")
no_unnamed_bin=${no_unnamed_bin:-}
here=$(cd "$(dirname "$0")" && pwd)

# ---- the fixture -----------------------------------------------------------------------------
# Small files with fixed stamps: the old and the new archive are exact bytes.
make_files() {  # dir
  local d=$1
  head -c 3000 /dev/zero | tr '\0' 'P' >"$d/PROG.EXE"
  printf 'alpha alpha alpha\n' >"$d/A.TXT"
  head -c 70000 /dev/zero | tr '\0' 'b' >"$d/B.TXT"
  printf 'new file\n' >"$d/NEW.TXT"
  cp /bin/sleep "$d/RUN.EXE"  # a program to run while c works on it
  touch -d '2001-02-03 04:05:06' "$d/PROG.EXE" "$d/RUN.EXE" "$d/A.TXT" "$d/B.TXT"
  touch -d '2002-03-04 05:06:08' "$d/NEW.TXT"
  printf 'the old B\n' >"$d/B.OLD"
}

# Scenario: name, where the archive lies (here | other | running: here, and running while the
# command works on it | torn: here, a torn append of the program), command line.
scenarios=(
  "c here c PROG.EXE A.TXT B.TXT"
  "a here a GAME.EXE NEW.TXT"
  "u here u GAME.EXE A.TXT"
  "f here f GAME.EXE A.TXT"
  "d here d GAME.EXE B.TXT"
  "c other c @/PROG.EXE A.TXT B.TXT"
  "c running c PROG.EXE A.TXT B.TXT"
  "a running a GAME.EXE NEW.TXT"
  "c torn c PROG.EXE A.TXT B.TXT"
  "a other a @/GAME.EXE NEW.TXT"
  "u other u @/GAME.EXE A.TXT"
  "f other f @/GAME.EXE A.TXT"
  "d other d @/GAME.EXE B.TXT"
  "x here x GAME.EXE"
  "e here e GAME.EXE B.TXT"
  "x over x GAME.EXE"
  "x overlinked x GAME.EXE"
  "x beside x @/GAME.EXE"
  "e beside e @/GAME.EXE"
)
[ -n "$no_unnamed_bin" ] && scenarios+=("x overnotmp x GAME.EXE" "a othernotmp a @/GAME.EXE NEW.TXT")

# How x and e run: the program (the one without unnamed files where they are refused), the input
# (yes to the overwrite question over the old B.TXT, no for GAME.EXE), the workers (beside: the
# archive on the other file system, the empty current directory written into by three workers
# side by side), and the summary's label.
bin_of() { case $1 in *notmp) echo "$no_unnamed_bin" ;; *) echo "$bin" ;; esac; }
workers_of() { case $1 in beside) echo 3 ;; *) echo "" ;; esac; }
input_of() { case $1 in over*) echo "$SWEEP_ROOT/yes" ;; *) echo "$SWEEP_ROOT/null" ;; esac; }
label_of() {  # name where
  case $2 in
    here) echo "$1" ;;
    over) echo "$1 (over an old file)" ;;
    notmp) echo "$1 (no unnamed files)" ;;
    beside) echo "$1 (into an empty directory, 3 workers side by side)" ;;
    overnotmp) echo "$1 (over an old file, no unnamed files)" ;;
    overlinked) echo "$1 (over an old file with a second link: in place)" ;;
  esac
}
# Runs the build a scenario wants in its way: where, then the command line.
run_bin() {
  local where=$1
  shift
  OVRA_EXTRACT_WORKERS=$(workers_of "$where") "$@" <"$(input_of "$where")"
}

# Builds a scenario's starting state in work (the current directory) and mnt (the other
# file system's directory): the disk files, and the archive where the command wants it.
setup() {  # command where work mnt golden
  local cmd=$1 where=$2 work=$3 mnt=$4 golden=$5
  cp -p "$golden/A.TXT" "$golden/B.TXT" "$golden/NEW.TXT" "$work/"
  local dir=$work
  [[ $where == other* ]] || [ "$where" = beside ] && dir=$mnt
  if [ "$cmd" = c ] && [ "$where" = running ]; then
    cp -p "$golden/RUN.EXE" "$dir/PROG.EXE"
  elif [ "$cmd" = c ] && [ "$where" = torn ]; then
    cp -p "$golden/TORN.EXE" "$dir/PROG.EXE"
  elif [ "$cmd" = c ]; then
    cp -p "$golden/PROG.EXE" "$dir/PROG.EXE"
  elif [ "$where" = running ]; then
    cp -p "$golden/RUNGAME.EXE" "$dir/GAME.EXE"
  else
    cp -p "$golden/GAME.EXE" "$dir/GAME.EXE"
  fi
  if [ "$cmd" = u ] || [ "$cmd" = f ]; then
    printf 'alpha, older and longer\n' >"$work/A.TXT"
    touch -d '2000-01-01 00:00:00' "$work/A.TXT"
  fi
  chmod 751 "$dir"/*.EXE
  if [ "$where" = running ]; then
    local running
    running=$(archive_of "$cmd" "$where" "$work" "$mnt")
    "$running" 1000 </dev/null >/dev/null 2>&1 &
    echo $! >"$work/.pid"
    # Not before it runs: until then the file may still be written.
    local tries
    for ((tries = 0; tries < 500; ++tries)); do
      [ "$(readlink "/proc/$!/exe" 2>/dev/null)" = "$(realpath "$running")" ] && break
      sleep 0.01
    done
  fi
  if [ "$cmd" = x ] || [ "$cmd" = e ]; then
    rm -f "$work/A.TXT" "$work/B.TXT" "$work/NEW.TXT"
  fi
  if [[ $where == over* ]]; then
    cp -p "$golden/B.OLD" "$work/B.TXT"
    chmod 640 "$work/B.TXT"
  fi
  [ "$where" = overlinked ] && ln "$work/B.TXT" "$work/B.LNK"
}

# The program that a scenario runs while c works on it ends.
stop_program() {  # where work mnt
  [ "$1" = running ] && [ -e "$2/.pid" ] && kill "$(cat "$2/.pid")" 2>/dev/null
  return 0
}

archive_of() {  # command where work mnt
  local dir=$3
  [[ $2 == other* ]] || [ "$2" = beside ] && dir=$4
  if [ "$1" = c ]; then echo "$dir/PROG.EXE"; else echo "$dir/GAME.EXE"; fi
}

args_of() {  # "command line" mnt
  local line=$1 mnt=$2
  echo "${line//@/$mnt}"
}

# True when file is the program old with part of an archive behind it and a rollback record at
# its end that names the program's length.
torn_append_of() {  # file old
  local size length
  size=$(stat -c %s "$1")
  [ "$size" -ge 24 ] && [ "$(tail -c 4 "$1")" = Ovrb ] || return 1
  length=$(od -An -t u8 -j $((size - 24)) -N 8 "$1" | tr -d ' ')
  [ "$length" = "$(stat -c %s "$2")" ] && cmp -s -n "$length" "$1" "$2"
}

leftovers() {  # dirs...
  local d
  for d in "$@"; do
    find "$d" -maxdepth 1 -name '~OVRA~~*.TMP' -printf '%f ' 2>/dev/null
  done
}

# Checks the state after one run; prints the faults found.
check() {  # cmd where work mnt code kind ref
  local cmd=$1 where=$2 work=$3 mnt=$4 code=$5 kind=$6 ref=$7
  local faults=()
  if [ "$cmd" = x ] || [ "$cmd" = e ]; then
    local complete=1 name left
    extracted_faults() {  # prints what is wrong with the extracted files; complete=0 if one is missing
      local name
      local names="A.TXT B.TXT"  # GAME.EXE, the archive itself, is declined
      [ "$where" = beside ] && names+=" GAME.EXE"  # the program part, written beside
      for name in $names; do
        [ "$cmd" = e ] && [ "$where" != beside ] && [ "$name" != B.TXT ] && continue
        if [ -e "$work/$name" ]; then
          if cmp -s "$work/$name" "$ref/$name"; then
            :
          elif [[ $where == over* ]] && [ $name = B.TXT ] && cmp -s "$work/$name" "$SWEEP_GOLDEN/B.OLD"; then
            complete=0
          elif [ "$where" = overlinked ] && [ $name = B.TXT ] &&
            cmp -s -n "$(stat -c %s "$work/$name")" "$work/$name" "$ref/$name"; then
            complete=0  # written in place: a failure or a kill leaves the first part of the new file
          else
            complete=0
            printf '%s; ' "$name differs from its entry"
          fi
          if [[ $where == over* ]] && [ $name = B.TXT ] && [ "$(stat -c %a "$work/$name")" != 640 ]; then
            printf '%s; ' "$name lost its permission bits"
          fi
          if [ "$where" = overlinked ] && [ $name = B.TXT ] &&
            [ "$(stat -c %i "$work/$name")" != "$(stat -c %i "$work/B.LNK")" ]; then
            printf '%s; ' "$name is no longer the file its second link names"
          fi
        else
          complete=0
        fi
      done
    }
    local wrong
    wrong=$(extracted_faults)
    extracted_faults >/dev/null  # complete, in this shell
    [ -n "$wrong" ] && faults+=("$wrong")
    [ "$code" = 0 ] && [ $complete = 0 ] && faults+=("exit 0 without every file extracted")
    left=$(leftovers "$work")
    if [ -n "$left" ]; then
      if [ "$kind" != SIGKILL ]; then
        faults+=("left $left")
      else
        local again
        # Over an old file, A.TXT may be there by now: yes to it too.
        again=$(cd "$work" && OVRA_EXTRACT_WORKERS=$(workers_of "$where") "$(bin_of "$where")" $(args_of "$line" "$mnt") \
          <"$(input_of "$where")-again" >/dev/null 2>&1; echo $?)
        complete=1
        wrong=$(extracted_faults)
        extracted_faults >/dev/null
        if [ "$again" != 0 ] || [ -n "$wrong" ] || [ $complete = 0 ]; then
          faults+=("left $left, and the next run failed (exit $again): $wrong")
        fi
      fi
    fi
  else
    local archive state
    archive=$(archive_of "$cmd" "$where" "$work" "$mnt")
    if cmp -s "$archive" "$ref/old"; then
      state=old
    elif cmp -s "$archive" "$ref/new"; then
      state=new
    elif [ "$where" = torn ] && cmp -s "$archive" "$SWEEP_GOLDEN/PROG.EXE"; then
      state=program  # cut back to the program that the torn append stood for
    elif [ "$cmd" = c ] && [ "$kind" = SIGKILL ] && torn_append_of "$archive" "$SWEEP_GOLDEN/PROG.EXE"; then
      # Killed while it appended in place: no reader takes it for an archive, and the next run
      # cuts it back to the program and makes the archive.
      state=torn
      echo torn >"$work/.torn"
      local listed again
      listed=$("$bin" l "$archive" </dev/null 2>&1; echo "exit $?")
      [[ $listed == *"Not an Ovra(tm)-archive!"*"exit 255" ]] || faults+=("l took the torn append for an archive")
      again=$(cd "$work" && "$bin" $(args_of "$line" "$mnt") </dev/null >/dev/null 2>&1; echo $?)
      if [ "$again" != 0 ] || ! cmp -s "$archive" "$ref/new"; then
        faults+=("the next run after the torn append failed (exit $again) or made another archive")
      fi
    else
      state=neither
      faults+=("the archive is neither the old nor the new one")
    fi
    [ "$code" = 0 ] && [ "$state" != new ] && faults+=("exit 0 with the $state archive")
    if [ "$state" = new ] && [ "$(stat -c %a "$archive")" != 751 ]; then
      faults+=("the new archive lost its permission bits")
    fi
    local left
    left=$(leftovers "$work" "$mnt")
    if [ -n "$left" ]; then
      if [ "$kind" != SIGKILL ]; then
        faults+=("left $left")
      elif [ "$state" = old ]; then
        # The next run works, beside what the killed one left.
        local again
        again=$(cd "$work" && "$bin" $(args_of "$line" "$mnt") </dev/null >/dev/null 2>&1; echo $?)
        if [ "$again" != 0 ] || ! cmp -s "$archive" "$ref/new"; then
          faults+=("left $left, and the next run failed (exit $again)")
        fi
      fi
    fi
  fi
  [ ${#faults[@]} -eq 0 ] || printf '%s; ' "${faults[@]}"
}

one_run() {  # index syscall k kind
  local index=$1 sc=$2 k=$3 kind=$4
  line=${scenarios[$index]}
  read -r name where rest <<<"$line"
  line=$rest
  local cmd=${line%% *}
  local root
  root=$(mktemp -d "$SWEEP_ROOT/run.XXXXXX")
  local work=$root/work mnt
  mkdir "$work"
  mnt=$(mktemp -d "$SWEEP_OTHER/run.XXXXXX")
  setup "$cmd" "$where" "$work" "$mnt" "$SWEEP_GOLDEN"
  local inject
  case $kind in
    SIGTERM | SIGKILL) inject="signal=$kind" ;;
    *) inject="error=$kind" ;;
  esac
  local code
  code=$(cd "$work" && run_bin "$where" strace -f -qq -o /dev/null -e trace="$sc" -e inject="$sc:$inject:when=$k" \
    "$(bin_of "$where")" $(args_of "$line" "$mnt") >/dev/null 2>&1; echo $?)
  local faults
  faults=$(check "$cmd" "$where" "$work" "$mnt" "$code" "$kind" "$SWEEP_REFS/$index")
  local torn=""
  [ -e "$work/.torn" ] && torn=" torn"
  stop_program "$where" "$work" "$mnt"
  rm -rf "$root" "$mnt"
  if [ -n "$faults" ]; then
    echo "FAULT $index $name $where $sc:$inject:when=$k exit $code: $faults"
  else
    echo "OK $index $kind$torn"
  fi
}

if [ $mode = one ]; then
  one_run "$2" "$3" "$4" "$5"
  exit 0
fi

command -v strace >/dev/null 2>&1 || { echo "sweep: strace is missing"; exit 77; }
summary=${2:-}

SWEEP_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/ovra-sweep.XXXXXX")
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$SWEEP_ROOT"
  [ -n "${SWEEP_OTHER:-}" ] && [ -z "$mounted" ] && rm -rf "$SWEEP_OTHER"
}
trap cleanup EXIT
# The other file system: a tmpfs of our own as root, else /dev/shm when it is another one.
SWEEP_OTHER=""
if [ "$(id -u)" = 0 ] && mkdir "$SWEEP_ROOT/other" && mount -t tmpfs -o size=64m tmpfs "$SWEEP_ROOT/other" 2>/dev/null; then
  mounted=$SWEEP_ROOT/other
  SWEEP_OTHER=$mounted
elif [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$SWEEP_ROOT")" ]; then
  SWEEP_OTHER=$(mktemp -d /dev/shm/ovra-sweep.XXXXXX)
fi
other_label="archive on another file system"
if [ -z "$SWEEP_OTHER" ]; then
  echo "sweep: no second file system; the archive goes to another directory of this one"
  SWEEP_OTHER=$(mktemp -d "$SWEEP_ROOT/other.XXXXXX")
  other_label="archive in another directory, no second file system"
fi
SWEEP_GOLDEN=$SWEEP_ROOT/golden
SWEEP_REFS=$SWEEP_ROOT/refs
export SWEEP_ROOT SWEEP_OTHER SWEEP_GOLDEN SWEEP_REFS
mkdir -p "$SWEEP_GOLDEN" "$SWEEP_REFS"
make_files "$SWEEP_GOLDEN"
printf 'nny' >"$SWEEP_ROOT/yes"  # GAME.EXE: no, no new name; B.TXT: yes
printf 'nnyy' >"$SWEEP_ROOT/yes-again"
: >"$SWEEP_ROOT/null"
: >"$SWEEP_ROOT/null-again"
# The archive the commands start from: PROG.EXE with A.TXT and B.TXT.
(cd "$SWEEP_GOLDEN" && cp -p PROG.EXE GAME.EXE && "$bin" c GAME.EXE A.TXT B.TXT >/dev/null) ||
  { echo "sweep: the fixture could not be made"; exit 1; }
chmod 751 "$SWEEP_GOLDEN/GAME.EXE"
# The same archive of a program that runs, for the commands that change it while it runs.
(cd "$SWEEP_GOLDEN" && cp -p RUN.EXE RUNGAME.EXE && "$bin" c RUNGAME.EXE A.TXT B.TXT >/dev/null) ||
  { echo "sweep: the running fixture could not be made"; exit 1; }
chmod 751 "$SWEEP_GOLDEN/RUNGAME.EXE"
# A torn append of PROG.EXE: a c killed as it flushed the archive, before it cut off its
# rollback record.
(cd "$SWEEP_GOLDEN" && cp -p PROG.EXE TORN.EXE && strace -qq -o /dev/null -e trace=fsync \
  -e inject=fsync:signal=SIGKILL:when=2 "$bin" c TORN.EXE A.TXT B.TXT >/dev/null 2>&1
  torn_append_of TORN.EXE PROG.EXE) 2>/dev/null || { echo "sweep: the torn fixture could not be made"; exit 1; }

# Calls that write, name or remove files: these also fail with EIO; writes with ENOSPC.
fails_eio=" openat creat write pwrite64 writev copy_file_range ioctl fsync fdatasync ftruncate fallocate rename renameat renameat2 link linkat unlink unlinkat mkdir mkdirat fchmod fchown utimensat close "
fails_enospc=" write pwrite64 writev copy_file_range fsync fdatasync ftruncate fallocate "

jobs_file=$SWEEP_ROOT/jobs
: >"$jobs_file"
declare -A planned
for index in "${!scenarios[@]}"; do
  line=${scenarios[$index]}
  read -r name where rest <<<"$line"
  line=$rest
  cmd=${line%% *}
  ref=$SWEEP_REFS/$index
  mkdir -p "$ref" "$ref/work"
  mnt=$(mktemp -d "$SWEEP_OTHER/ref.XXXXXX")
  setup "$cmd" "$where" "$ref/work" "$mnt" "$SWEEP_GOLDEN"
  cp "$(archive_of "$cmd" "$where" "$ref/work" "$mnt")" "$ref/old"
  code=$(cd "$ref/work" && run_bin "$where" strace -f -qq -o "$ref/trace" "$(bin_of "$where")" $(args_of "$line" "$mnt") >"$ref/out" 2>&1; echo $?)
  stop_program "$where" "$ref/work" "$mnt"
  if [ "$code" != 0 ]; then
    echo "sweep: the clean run of $line failed (exit $code)"
    cat "$ref/out"
    exit 1
  fi
  if [ "$cmd" = x ] || [ "$cmd" = e ]; then
    cp "$SWEEP_GOLDEN/A.TXT" "$SWEEP_GOLDEN/B.TXT" "$ref/"
    cp "$SWEEP_GOLDEN/PROG.EXE" "$ref/GAME.EXE"  # the program part
  else
    cp "$(archive_of "$cmd" "$where" "$ref/work" "$mnt")" "$ref/new"
  fi
  rm -rf "$mnt"
  # Every call k of every system call S of the clean run.
  declare -A count=()
  while read -r sc; do count[$sc]=$((${count[$sc]:-0} + 1)); done < <(sed -nE 's/^([0-9]+ +)?([a-z0-9_]+)\(.*/\2/p' "$ref/trace")
  for sc in "${!count[@]}"; do
    kinds="SIGTERM SIGKILL"
    [[ $fails_eio == *" $sc "* ]] && kinds+=" EIO"
    [[ $fails_enospc == *" $sc "* ]] && kinds+=" ENOSPC"
    for ((k = 1; k <= count[$sc]; ++k)); do
      for kind in $kinds; do
        echo "$index $sc $k $kind" >>"$jobs_file"
        planned["$index $kind"]=$((${planned["$index $kind"]:-0} + 1))
      done
    done
  done
  unset count
done

export -f one_run setup check archive_of args_of leftovers torn_append_of stop_program bin_of input_of workers_of run_bin
export bin no_unnamed_bin
results=$SWEEP_ROOT/results
parallel=$(nproc 2>/dev/null || echo 2)
xargs -P "$parallel" -L 1 bash "$here/sweep.sh" --one "$bin" <"$jobs_file" >"$results"

status=0
out=""
for index in "${!scenarios[@]}"; do
  line=${scenarios[$index]}
  read -r name where rest <<<"$line"
  for kind in SIGTERM SIGKILL EIO ENOSPC; do
    n=${planned["$index $kind"]:-0}
    [ "$n" = 0 ] && continue
    ok=$(grep -c "^OK $index $kind\( torn\)\?\$" "$results")
    torn=$(grep -c "^OK $index $kind torn\$" "$results")
    bad=$(grep -c "^FAULT $index .*:signal=$kind:\|^FAULT $index .*:error=$kind:" "$results")
    label="$name ($([[ $where == other* ]] && echo "$other_label" || echo "archive here"))"
    [ "$where" = othernotmp ] && label="$name ($other_label, no unnamed files: the side file is named)"
    [ "$where" = running ] && label="$name (a running program: the new file built beside it)"
    [ "$where" = running ] && [ "$name" != c ] && label="$name (a running archive: rebuilt and renamed over it)"
    [ "$where" = torn ] && label="$name (on a torn append, cut back first)"
    [ "$name" = x ] || [ "$name" = e ] && label=$(label_of "$name" "$where")
    if [ "$ok" = "$n" ] && [ "$torn" != 0 ]; then
      out+="sweep: $label, $kind: $n runs, all clean ($torn left a torn append: refused by l, cut back by the next run)"$'\n'
    elif [ "$ok" = "$n" ]; then
      out+="sweep: $label, $kind: $n runs, all clean"$'\n'
    else
      out+="sweep: $label, $kind: $n runs, $((n - ok)) NOT clean ($bad faults)"$'\n'
      status=1
    fi
  done
done
# The two reports that started this sweep, as they were typed.
repro() {  # what expected-exit strace-options...
  local what=$1 want=$2
  shift 2
  local root mnt work code archive faults=""
  root=$(mktemp -d "$SWEEP_ROOT/repro.XXXXXX")
  work=$root/work
  mkdir "$work"
  mnt=$(mktemp -d "$SWEEP_OTHER/repro.XXXXXX")
  local where=here
  [[ $what == *"another file system"* ]] && where=other
  setup a "$where" "$work" "$mnt" "$SWEEP_GOLDEN"
  archive=$(archive_of a "$where" "$work" "$mnt")
  code=$(cd "$work" && strace -qq -o /dev/null "$@" "$bin" a "$archive" NEW.TXT </dev/null >/dev/null 2>&1; echo $?)
  [ "$code" = "$want" ] || faults+="exit $code, not $want; "
  cmp -s "$archive" "$SWEEP_GOLDEN/GAME.EXE" || faults+="the archive changed; "
  local left
  left=$(leftovers "$work" "$mnt")
  [ -z "$left" ] || faults+="left $left; "
  rm -rf "$root" "$mnt"
  if [ -z "$faults" ]; then
    out+="sweep: $what: exit $code, the old archive, nothing left"$'\n'
  else
    out+="sweep: $what: NOT clean: $faults"$'\n'
    status=1
  fi
}
repro "a, SIGTERM at the rename of an archive on another file system" 143 \
  -e trace=rename -e inject=rename:signal=SIGTERM:when=1
repro "a, SIGINT at the create of the temporary file" 130 \
  -P '~OVRA~~~.TMP' -e trace=openat -e inject=openat:signal=SIGINT

# Without O_TMPFILE beside an archive on another file system, and its nine names there taken:
# the message says so (not the reason of the O_TMPFILE attempt), and nothing is left.
names_taken() {
  local root work mnt archive code faults="" message
  root=$(mktemp -d "$SWEEP_ROOT/taken.XXXXXX")
  work=$root/work
  mkdir "$work"
  mnt=$(mktemp -d "$SWEEP_OTHER/taken.XXXXXX")
  setup a other "$work" "$mnt" "$SWEEP_GOLDEN"
  archive=$(archive_of a other "$work" "$mnt")
  for digit in 1 2 3 4 5 6 7 8 9; do echo taken >"$mnt/~OVRA~~$digit.TMP"; done
  code=$(cd "$work" && strace -qq -o /dev/null -P "$mnt" -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=1 \
    "$bin" a "$archive" NEW.TXT </dev/null >"$root/out" 2>&1; echo $?)
  message="Can't replace $archive (no free name for a temporary archive beside it)! The archive is as it was."
  [ "$code" = 255 ] || faults+="exit $code, not 255; "
  [ "$(tail -n 1 "$root/out")" = "$message" ] || faults+="said: $(tail -n 1 "$root/out"); "
  cmp -s "$archive" "$SWEEP_GOLDEN/GAME.EXE" || faults+="the archive changed; "
  [ -z "$(leftovers "$work")" ] || faults+="left $(leftovers "$work"); "
  for digit in 1 2 3 4 5 6 7 8 9; do
    [ "$(cat "$mnt/~OVRA~~$digit.TMP")" = taken ] || faults+="~OVRA~~$digit.TMP changed; "
  done
  [ "$(leftovers "$mnt" | wc -w)" = 9 ] || faults+="left $(leftovers "$mnt"); "
  rm -rf "$root" "$mnt"
  if [ -z "$faults" ]; then
    out+="sweep: a, no O_TMPFILE and all names beside the archive taken: exit 255, the reason named, the old archive"$'\n'
  else
    out+="sweep: a, no O_TMPFILE and all names beside the archive taken: NOT clean: $faults"$'\n'
    status=1
  fi
}
names_taken

# x where the name is taken while the entry is copied (its link refused with EEXIST): the file
# is made again under the questions, nothing of the first try is left.
taken_meanwhile() {
  local root work code faults=""
  root=$(mktemp -d "$SWEEP_ROOT/meanwhile.XXXXXX")
  work=$root/work
  mkdir "$work"
  setup x here "$work" "$root" "$SWEEP_GOLDEN"
  code=$(cd "$work" && strace -qq -o /dev/null -e trace=linkat -e inject=linkat:error=EEXIST:when=1 \
    "$bin" x GAME.EXE </dev/null >/dev/null 2>&1; echo $?)
  [ "$code" = 0 ] || faults+="exit $code, not 0; "
  cmp -s "$work/A.TXT" "$SWEEP_GOLDEN/A.TXT" || faults+="A.TXT differs from its entry; "
  cmp -s "$work/B.TXT" "$SWEEP_GOLDEN/B.TXT" || faults+="B.TXT differs from its entry; "
  [ "$(find "$work" -type f | wc -l)" = 3 ] || faults+="left $(ls "$work"); "
  rm -rf "$root"
  if [ -z "$faults" ]; then
    out+="sweep: x, the name taken while the entry is copied: made again, exit 0, nothing else left"$'\n'
  else
    out+="sweep: x, the name taken while the entry is copied: NOT clean: $faults"$'\n'
    status=1
  fi
}
taken_meanwhile

printf '%s' "$out"
[ -n "$summary" ] && printf '%s' "$out" >"$summary"
grep '^FAULT' "$results" | head -50
exit $status
