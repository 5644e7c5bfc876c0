#!/usr/bin/env bash
# Rewrites the golden files (tests/golden/) from the outputs of this
# checkout, after an intended change of what a person reads or of the
# plug-in's results: every test labelled "golden", run with
# ATS_UPDATE_GOLDEN=1, writes its golden file instead of comparing with it.
# The Windows builds of scripts/test-windows.sh, where they exist, rewrite
# the reports of their DLLs the same way. To guard another example, create
# its empty tests/golden/examples/<example>.log (and .svg for its plot) first.
# Review the diff of the golden files before committing them.
#   scripts/update-golden.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# What the build needs (the report page's npm package among it), as on a
# fresh clone.
scripts/setup.sh

jobs=$(nproc)
(( jobs > 4 )) && jobs=4
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
builds=("$build")
for dir in build/win32 build/win64; do
  if [[ -f $dir/CMakeCache.txt ]]; then
    builds+=("$dir")
  else
    echo "$dir is missing: run scripts/test-windows.sh first to update its DLL's inspect report" >&2
  fi
done
for dir in "${builds[@]}"; do
  cmake --build "$dir" -j "$jobs"
  ATS_UPDATE_GOLDEN=1 ctest --test-dir "$dir" -L golden -j "$jobs" --output-on-failure
done
git status --short -- tests/golden
