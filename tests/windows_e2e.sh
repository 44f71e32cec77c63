#!/usr/bin/env bash
# Runs the end-to-end tests against the Windows program under Wine, in parallel shards, and
# says how many ran, passed and were left out (POSIX only). The Wine prefix (WINEPREFIX) must
# exist, its wineserver kept alive (wineserver -p).
#   tests/windows_e2e.sh E2E_TESTS OVRA_EXE WINE [JOBS]
set -uo pipefail
tests=$1 exe=$2 wine=$3 jobs=${4:-$(nproc 2>/dev/null || echo 2)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/ovra-wine-e2e.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# Without address space randomisation Wine never fails to map its shared user data at start.
setarch=$(command -v setarch)
export OVRA_TEST_PROGRAM="$setarch x86_64 -R $wine $exe"
ports=$(dirname "$0")/wine_ports.sh
for ((i = 0; i < jobs; i++)); do
  "$ports" check "shard $i" || exit 1
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$tests" --gtest_brief=0 >"$logs/$i.log" 2>&1 &
done
wait
sum() { grep -h "^\[  $1 *\] [0-9]* test" "$logs"/*.log | awk '{n += $4} END {print n + 0}'; }
passed=$(sum PASSED) skipped=$(sum SKIPPED) failed=$(sum FAILED)
ran=$(grep -h "^\[==========\] [0-9]* tests* from .* ran" "$logs"/*.log | awk '{n += $2} END {print n + 0}')
windows=$(grep -h "^\[       OK \] Windows\." "$logs"/*.log | awk '{print $4}' | sort | tr '\n' ' ')
echo "ci: end-to-end tests against ovra.exe under Wine: $((ran - skipped)) run, $passed passed, $failed failed; $skipped left out (POSIX only)"
echo "ci: Windows-only cases passed: $windows"
echo "ci: $jobs shards started, dosdevices checked before each: no entry links to a device"
grep -h '^\[ device names \]' "$logs"/*.log | sed 's/^\[ device names \] /ci: device names: /' || true
if [ "$failed" -ne 0 ] || [ "$((ran - skipped))" -eq 0 ]; then
  # Each failed test as it ran.
  awk '/^\[ RUN      \]/ {block = ""} {block = block $0 "\n"} /^\[  FAILED  \] .* \([0-9]+ ms\)$/ {printf "%s", block}' \
    "$logs"/*.log | head -400
  exit 1
fi
