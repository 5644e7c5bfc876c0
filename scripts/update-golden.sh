#!/usr/bin/env bash
# Rewrites the golden files from what the programs print now. Run it only
# for an intended change, and read the diff before committing it.
#   scripts/update-golden.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target ats-run -j 4 >/dev/null

# The beacon listing of each example route.
for example in two-stations branch kita-approach; do
  build/release/tools/ats-run beacons "examples/routes/$example.toml" \
    >"tests/tools/route/golden/$example.txt"
done
git status --short -- tests/tools/route/golden
