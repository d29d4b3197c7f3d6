#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [cmake options...] [-- TARGET...]: configure the tree and build it whole, or only
# the targets named after "--" (installs what it needs first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${1:-build}
shift || true
options=()
targets=()
while (($#)); do
  if [[ $1 == -- ]]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
cmake -S . -B "$build_dir" -G Ninja "${options[@]}"
build=(cmake --build "$build_dir" -j "$(nproc)")
if ((${#targets[@]})); then build+=(--target "${targets[@]}"); fi
"${build[@]}"
