#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on a corpus seeded by
# the built program. Fails when a target crashes, leaks, runs out of memory or hangs.
#   fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOVRA_FUZZ=ON -DOVRA_TESTS=OFF -DOVRA_WERROR=ON
cmake --build "$build" -j "$jobs" --target ovra fuzz_archive fuzz_extract fuzz_patterns fuzz_reader

rm -rf "$build/seeds"
fuzz/make_seeds.sh "$build/ovra" "$build/seeds"
mkdir -p "$build/artifacts"
# The targets' scratch directories go below one directory of this run's own, so that runs side
# by side never touch each other's.
scratch=$(mktemp -d /dev/shm/ovra-fuzz-run-XXXXXX 2>/dev/null || mktemp -d /tmp/ovra-fuzz-run-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export OVRA_FUZZ_SCRATCH="$scratch"

# target:seeds:option. Extract runs chrooted (no /proc there for the leak checker), so leaks
# are not looked for in it; it keeps each input in extract-last-input, since a crash inside
# the chroot cannot write libFuzzer's artifact.
for run in archive:archive: extract:archive:-detect_leaks=0 patterns:patterns: reader:archive:; do
  IFS=: read -r target seeds option <<<"$run"
  corpus="$build/corpus/$target"
  log="$build/fuzz_$target.log"
  mkdir -p "$corpus"
  cp "$build/seeds/$seeds"/* "$corpus"/
  extra=()
  [ -f "fuzz/$seeds.dict" ] && extra+=("-dict=fuzz/$seeds.dict")
  [ -n "$option" ] && extra+=("$option")
  asan=${ASAN_OPTIONS:-}
  [ "$option" = -detect_leaks=0 ] && asan="detect_leaks=0${asan:+:$asan}"
  echo "fuzz_$target: $seconds s on $(ls "$corpus" | wc -l) inputs"
  status=0
  ASAN_OPTIONS=$asan OVRA_FUZZ_LAST_INPUT="$build/artifacts/$target-last-input" \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${extra[@]}" -artifact_prefix="$build/artifacts/$target-" "$corpus" > "$log" 2>&1 || status=$?
  rm -rf "${scratch:?}"/*
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "fuzz_$target FAILED; the input is in $build/artifacts/" >&2
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
done
