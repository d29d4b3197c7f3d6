#!/usr/bin/env bash
# scripts/run-example.sh: the main job. Installs what is needed, builds the release tree in build/, loads the
# plug-in in zevhost as FileMaker would and lists the FileMaker functions it registers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
build/tools/zevhost/zevhost --plugin build/Sources/ZEV_Plugin.so -c list
