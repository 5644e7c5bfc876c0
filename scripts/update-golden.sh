#!/usr/bin/env bash
# Rewrites the golden files of what a person reads from the runner of this
# checkout, after an intended change of the event log, the summary, the plot
# or the beacon listing: for each <example>.log in tests/tools/golden/, the
# output of "ats-run examples/<example>.toml", and for each <example>.svg its
# plot; for each example route, the output of "ats-run beacons" in
# tests/tools/route/golden/.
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

# The beacon listing of each example route.
for example in two-stations branch kita-approach; do
  "$build/tools/ats-run" beacons "examples/routes/$example.toml" \
    >"tests/tools/route/golden/$example.txt"
  echo "updated tests/tools/route/golden/$example.txt"
done

# The inspect reports of the two DLLs (golden/inspect-ats-*.txt), where the
# Windows builds of scripts/test-windows.sh exist.
for dir in build/win32 build/win64; do
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    echo "$dir is missing: run scripts/test-windows.sh first to update its inspect report" >&2
    continue
  fi
  cmake --build "$dir" -j "$jobs" --target ats
  ATS_UPDATE_GOLDEN=1 ctest --test-dir "$dir" -R '^Inspect\.GoldenReport$' --output-on-failure
done

ATS_UPDATE_GOLDEN=1 "$build/tests/host/ats_output_hash_tests" >/dev/null
echo "updated tests/host/golden/output_hash.txt"
git status --short -- "$golden" tests/tools/route/golden tests/host/golden
