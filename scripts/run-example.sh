#!/usr/bin/env bash
# scripts/run-example.sh: the main job. Installs what is needed, builds the release tree in build/, then loads the
# plug-in in zevhost as FileMaker would: examples/greetings.zev is compiled inside the plug-in, installed, and
# its function greet is called through ZEV_run.
set -euo pipefail
cd "$(dirname "$0")/.."
# What the job runs and leaves in build/: the plug-in with its Markdown themes, zevhost, ZEVcompiler, Morvex,
# lunqdump and the benchmarks README times. No test: scripts/test.sh builds and runs those.
programs=(ZEV_Plugin zevhost ZEVcompiler Morvex lunqdump)
benchmarks=(bench_vm bench_plugin_call bench_compiler bench_compiler_reports bench_compiler_listing bench_documents
  bench_files bench_sql bench_http bench_morvex_split bench_morvex_saveasxml bench_morvex_attribute bench_po_update
  bench_format bench_far_column bench_excel_memory bench_compiler_macros bench_markdown bench_ulmo bench_walks)
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- "${programs[@]}" "${benchmarks[@]}"
build/tools/zevhost/zevhost --plugin build/Sources/ZEV_Plugin.so run examples/greetings.zev greet World
