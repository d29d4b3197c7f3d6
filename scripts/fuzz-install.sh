#!/usr/bin/env bash
# Builds the installPackage fuzzer in its own clang build folder and runs it.
#   scripts/fuzz-install.sh [SECONDS]    (default 300; 0 runs until stopped)
# Findings land in build-fuzz/findings/; the corpus grows in build-fuzz/corpus/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-300}"
jobs="${ZEV_FUZZ_JOBS:-3}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEV_FUZZ=ON -DZEV_SANITIZE=ON -DZEV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target fuzz_install_package fuzz_install_seeds -j"$jobs"

mkdir -p "$build/corpus" "$build/seeds" "$build/findings"
"$build/tests/fuzz/fuzz_install_seeds" "$build/seeds"

limit=()
[ "$seconds" != "0" ] && limit=(-max_total_time="$seconds")
exec "$build/tests/fuzz/fuzz_install_package" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/findings/" "$build/corpus" "$build/seeds"
