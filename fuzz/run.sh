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
  -DOVRA_FUZZ=ON -DOVRA_TESTS=OFF
cmake --build "$build" -j "$jobs" --target ovra fuzz_archive fuzz_patterns

rm -rf "$build/seeds"
fuzz/make_seeds.sh "$build/ovra" "$build/seeds"
mkdir -p "$build/artifacts"
for target in archive patterns; do
  corpus="$build/corpus/$target"
  log="$build/fuzz_$target.log"
  mkdir -p "$corpus"
  cp "$build/seeds/$target"/* "$corpus"/
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  echo "fuzz_$target: $seconds s on $(ls "$corpus" | wc -l) inputs"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$build/artifacts/$target-" "$corpus" > "$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz_$target FAILED; the input is in $build/artifacts/" >&2
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
done
