#!/usr/bin/env bash
# scripts/test.sh: build the tree with AddressSanitizer and UndefinedBehaviorSanitizer and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build-asan -DZEV_SANITIZE=ON -DZEV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# intercept_tls_get_addr=0: LeakSanitizer's check at exit can crash on the stale TLS of an unloaded plug-in (see
# zevhost.cpp); the tests that unload it in their own process need the option too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
