#!/usr/bin/env bash
# What the locks between runs cost a run that meets no other: `a` of a small file to a small
# archive, and `l` of a small archive and of a large one. Three builds take turns run by run:
#   ovra      this source tree;
#   no-locks  the same binary with its lock calls made no-ops (LD_PRELOAD);
#   before    the program before the locks, built from the commit OVRA_BENCH_BASE (default main).
# Every timed run is preceded by an untimed `sync` and a fresh copy of the archive; each
# figure is the median of the runs, with the spread between the quartiles.
#
#   bench/locks.sh [RUNS]     (default 101 runs per command)
#
# Environment: OVRA_BENCH_BUILD (build directory, default build-bench in the source tree),
# OVRA_BENCH_BASE (commit of the build without locks), TMPDIR (where the data is made).
set -euo pipefail
shopt -s inherit_errexit

runs=${1:-101}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BENCH_BUILD:-$src/build-bench}
base_commit=${OVRA_BENCH_BASE:-main}
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-locks.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Building ovra (Release) in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target ovra -j "$jobs" >/dev/null
ovra=$build/ovra

echo "Building the program of $base_commit ..." >&2
mkdir "$work/base-src"
git -C "$src" archive "$base_commit" | tar -x -C "$work/base-src"
cmake -S "$work/base-src" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF >/dev/null
cmake --build "$work/base-build" --target ovra -j "$jobs" >/dev/null
before=$work/base-build/ovra

# Lock requests answered at once, everything else passed on.
cat >"$work/nolocks.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
int fcntl(int fd, int cmd, ...) {
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (cmd == F_OFD_SETLKW || cmd == F_OFD_SETLK) return 0;
    return real(fd, cmd, arg);
}
EOF
cc -shared -fPIC -O2 -o "$work/nolocks.so" "$work/nolocks.c" -ldl
# The other two builds load a library that does nothing, so that all three pay for one.
printf 'int ovra_bench_nothing;\n' >"$work/nothing.c"
cc -shared -fPIC -O2 -o "$work/nothing.so" "$work/nothing.c"

cd "$work"
head -c 20000 /dev/urandom >exe.orig
printf 'a small file\n' >NEW.TXT
printf 'stored before\n' >OLD.TXT
cp exe.orig small.orig
"$ovra" c small.orig OLD.TXT >/dev/null
mkdir L
for ((i = 0; i < 2000; i++)); do printf '%d' "$i" >"$(printf 'L/%04d.BIN' "$i")"; done
cp exe.orig large.orig
"$ovra" c large.orig 'L/*.*' >/dev/null

# time_once PREPARE COMMAND...: the wall time of COMMAND in microseconds, after PREPARE.
time_once() {
  local prepare=$1
  shift
  bash -c "$prepare"
  sync
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  t1=${EPOCHREALTIME/[.,]/}
  echo $((t1 - t0))
}

# stats TIMES...: median and the quartiles, in milliseconds.
stats() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f ms (%.3f-%.3f)", m / 1000, v[int(NR / 4) + 1] / 1000, v[int(3 * NR / 4) + 1] / 1000 }'
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rows=()
# measure LABEL PREPARE ARGS...: the three builds in turn, the order reversed every other round.
measure() {
  local label=$1 prepare=$2
  shift 2
  local -a t_ovra=() t_nolocks=() t_before=()
  local round
  for ((round = 0; round < runs; round++)); do
    if ((round % 2)); then
      t_before+=("$(time_once "$prepare" env LD_PRELOAD="$work/nothing.so" "$before" "$@")")
      t_nolocks+=("$(time_once "$prepare" env LD_PRELOAD="$work/nolocks.so" "$ovra" "$@")")
      t_ovra+=("$(time_once "$prepare" env LD_PRELOAD="$work/nothing.so" "$ovra" "$@")")
    else
      t_ovra+=("$(time_once "$prepare" env LD_PRELOAD="$work/nothing.so" "$ovra" "$@")")
      t_nolocks+=("$(time_once "$prepare" env LD_PRELOAD="$work/nolocks.so" "$ovra" "$@")")
      t_before+=("$(time_once "$prepare" env LD_PRELOAD="$work/nothing.so" "$before" "$@")")
    fi
  done
  local m_ovra m_nolocks m_before
  m_ovra=$(median "${t_ovra[@]}")
  m_nolocks=$(median "${t_nolocks[@]}")
  m_before=$(median "${t_before[@]}")
  rows+=("$(printf '| %s | %s | %s | %s | %.3f | %.3f |' "$label" "$(stats "${t_ovra[@]}")" \
    "$(stats "${t_nolocks[@]}")" "$(stats "${t_before[@]}")" \
    "$(awk -v a="$m_ovra" -v b="$m_nolocks" 'BEGIN { print a / b }')" \
    "$(awk -v a="$m_ovra" -v b="$m_before" 'BEGIN { print a / b }')")")
}

echo "1/3 a of one small file to a small archive" >&2
measure '`a` of a 13-byte file to a 20 KB archive' 'cp small.orig game.exe' a game.exe NEW.TXT
echo "2/3 l of a small archive" >&2
measure '`l` of a 20 KB archive of 1 entry' 'cp small.orig game.exe' l game.exe
echo "3/3 l of an archive of 2,000 entries" >&2
measure '`l` of an archive of 2,000 entries' 'cp large.orig game.exe' l game.exe

# The lock's own system calls in a loop, as a run makes them once.
cat >"$work/lockcost.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
int main(void) {
    int fd = open("game.exe", O_RDWR);
    struct flock fl = {0};
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFF00000000;
    fl.l_len = 1;
    const int n = 200000;
    double t0 = now();
    for (int i = 0; i < n; ++i) {
        struct stat st;
        lstat("game.exe", &st);
        int k = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        fl.l_type = F_WRLCK;
        fcntl(k, F_OFD_SETLKW, &fl);
        stat("game.exe", &st);
        fl.l_type = F_UNLCK;
        fcntl(k, F_OFD_SETLK, &fl);
        close(k);
    }
    printf("%.2f", (now() - t0) / n * 1e6);
    return 0;
}
EOF
cc -O2 -o "$work/lockcost" "$work/lockcost.c"
lock_us=$("$work/lockcost")

echo
echo "ovra ($build) against the build of $base_commit; data on" \
  "$(df -PT "$work" | awk 'NR == 2 { print $2 }') under ${TMPDIR:-/tmp}; medians of $runs runs (quartiles)"
echo
echo "| work | ovra | ovra, locks no-ops | before the locks | ovra / no-ops | ovra / before |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "The lock's own system calls (lstat, dup, lock, stat, unlock, close) take $lock_us us a run."
