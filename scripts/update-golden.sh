#!/usr/bin/env bash
# Rewrites the golden files of what a person reads from the runner of this
# checkout, after an intended change of the event log, the summary, the plot
# or the beacon listing:
# - tests/tools/golden/: for each <example>.log there (routes/<example>.log
#   for examples/routes/), the output of "ats-run examples/<example>.toml",
#   for each <example>.svg its plot, and for each <example>.time.svg its plot
#   across the clock (--plot-x time);
# - tests/tools/route/golden/: for each <route>.txt there, the output of
#   "ats-run beacons examples/routes/<route>.toml";
# - tests/tools/golden/check/: the reports of "ats-run check" on the test
#   layouts and an example route, and the plot of one point (the Check.*
#   tests);
# - tests/tools/golden/ps-overrun-reset.plugin-log.txt: the README example's
#   event log with the plug-in's diagnostics log (ats-run --plugin-log);
# - the inspect reports of the Windows DLLs, where their builds exist;
# - tests/host/golden/output_hash.txt: the hash of every frame's results over
#   the fuzz corpus and the drives, after an intended change of behaviour (an
#   optimisation must leave it as it is).
# To guard another example, create its empty file first.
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
cmake --build "$build" -j "$jobs" --target ats ats-run ats_plugin_log_tests ats_output_hash_tests

golden=tests/tools/golden
for log in "$golden"/*.log "$golden"/routes/*.log; do
  [[ -f "$log" ]] || continue
  example=${log#"$golden"/}
  example=${example%.log}
  args=("examples/$example.toml")
  [[ -f "$golden/$example.svg" ]] && args+=(--plot "$golden/$example.svg")
  "$build/tools/ats-run" "${args[@]}" > "$log"
  echo "updated $log${args[2]:+ and ${args[2]}}"
  if [[ -f "$golden/$example.time.svg" ]]; then
    "$build/tools/ats-run" -q "examples/$example.toml" --plot "$golden/$example.time.svg" \
      --plot-x time > /dev/null
    echo "updated $golden/$example.time.svg"
  fi
done

listings=tests/tools/route/golden
for listing in "$listings"/*.txt; do
  route=$(basename "$listing" .txt)
  "$build/tools/ats-run" beacons "examples/routes/$route.toml" > "$listing"
  echo "updated $listing"
done

ATS_UPDATE_GOLDEN=1 ctest --test-dir "$build" -R '^Check\.' >/dev/null
echo "updated $golden/check/"

ATS_UPDATE_GOLDEN=1 "$build/tests/tools/ats_plugin_log_tests" \
  --gtest_filter='PluginLog.*Golden*' >/dev/null
echo "updated $golden/ps-overrun-reset.plugin-log.txt"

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
git status --short -- "$golden" "$listings" tests/host/golden
