#!/usr/bin/env bash
# Rewrites the golden files (what a person reads, kept byte for byte) from the
# present outputs, after an intended change: runs the golden tests with
# ATS_UPDATE_GOLDEN set, then shows what changed. Review the diff and commit
# it with the change. Needs the builds of scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
(( jobs > 4 )) && jobs=4

# The inspect reports of the two DLLs (tests/tools/golden/inspect-ats-*.txt).
cmake --build build/release -j "$jobs" --target ats-run
for dir in build/win32 build/win64; do
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    echo "$dir is missing: run scripts/test-windows.sh first" >&2
    exit 1
  fi
  cmake --build "$dir" -j "$jobs" --target ats
  ATS_UPDATE_GOLDEN=1 ctest --test-dir "$dir" -R '^Inspect\.GoldenReport$' --output-on-failure
done

git status --short -- tests/tools/golden
git diff --stat -- tests/tools/golden
