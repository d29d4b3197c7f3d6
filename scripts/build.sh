#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [cmake options...]: configure and build the tree (installs what it needs first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" -j "$(nproc)"
