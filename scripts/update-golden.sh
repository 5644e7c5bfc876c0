#!/usr/bin/env bash
# Rewrites the golden files of what a person reads, from the current build,
# for a change that is meant; review the diff before committing it.
#   tests/tools/golden/ps-overrun-reset.plugin-log.txt   the README example's
#     event log with the plug-in's diagnostics log (ats-run --plugin-log)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j 4 --target ats ats_plugin_log_tests | grep -E "error|FAILED" || true
ATS_UPDATE_GOLDEN=1 build/release/tests/tools/ats_plugin_log_tests \
  --gtest_filter='PluginLog.*Golden*' >/dev/null
git status --short tests/tools/golden
