#!/usr/bin/env bash
# Rewrites the golden files of what a person reads (tests/tools/golden/) from
# the runner of this checkout, after an intended change of the event log, the
# summary or the plot: for each <example>.log there, the output of
# "ats-run examples/<example>.toml", and for each <example>.svg its plot.
# To guard another example, create its empty .log (and .svg) file first.
# Also rewrites the hash of every frame's results over the fuzz corpus and the
# drives (tests/host/golden/output_hash.txt), after an intended change of
# behaviour; an optimisation must leave it as it is.
# Review the diff of the golden files before committing them.
#   scripts/update-golden.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

jobs=$(nproc)
(( jobs > 4 )) && jobs=4
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target ats ats-run ats_output_hash_tests

golden=tests/tools/golden
for log in "$golden"/*.log; do
  example=$(basename "$log" .log)
  args=("examples/$example.toml")
  [[ -f "$golden/$example.svg" ]] && args+=(--plot "$golden/$example.svg")
  "$build/tools/ats-run" "${args[@]}" > "$log"
  echo "updated $log${args[2]:+ and ${args[2]}}"
done
ATS_UPDATE_GOLDEN=1 "$build/tests/host/ats_output_hash_tests" >/dev/null
echo "updated tests/host/golden/output_hash.txt"
git status --short -- "$golden" tests/host/golden
