#!/usr/bin/env bash
# Builds ovra twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer), in
# directories of its own (build-tests, build-sanitize: the build/ that the README makes is left
# alone), and runs the whole test suite on each build. Fails when any test fails, or on any
# compiler warning.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRA_TESTS=ON -DOVRA_WERROR=ON
cmake --build build-tests -j "$jobs"
ctest --test-dir build-tests --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DOVRA_SANITIZE=ON -DOVRA_TESTS=ON -DOVRA_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
