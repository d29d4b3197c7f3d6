#!/usr/bin/env bash
# scripts/test.sh: build the tree with AddressSanitizer and UndefinedBehaviorSanitizer and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build-asan -DZEV_SANITIZE=ON -DZEV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
