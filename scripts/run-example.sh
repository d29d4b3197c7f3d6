#!/usr/bin/env bash
# scripts/run-example.sh: the main job. Installs what is needed, builds the release tree in build/, then loads the
# plug-in in zevhost as FileMaker would: examples/greetings.zev is compiled inside the plug-in, installed, and
# its function greet is called through ZEV_run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
build/tools/zevhost/zevhost --plugin build/Sources/ZEV_Plugin.so run examples/greetings.zev greet World
