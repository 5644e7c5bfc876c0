#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a short,
# bounded time, starting from its seed corpus in fuzz/corpus/<name>/.
# New inputs go to a scratch folder, not into the repository; a crash or a
# broken invariant stops the script and leaves the input in
# build/fuzz/artifacts/.
#
# Usage: scripts/fuzz-short.sh [seconds per target, default 40]
# Replay an artifact: build/fuzz/fuzz/fuzz_<name> build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

seconds=${1:-40}
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DATS_BUILD_FUZZ=ON -DATS_BUILD_TESTS=OFF -DATS_BUILD_TOOLS=ON -DATS_WERROR=ON >/dev/null
cmake --build "$dir" -j 4 --target ats_fuzz_targets
mkdir -p "$dir/artifacts"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

shopt -s nullglob
targets=("$dir"/fuzz/fuzz_*)
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets built" >&2; exit 1; }
for bin in "${targets[@]}"; do
  [[ -x $bin && $bin != *_replay ]] || continue
  name=${bin##*/fuzz_}
  echo "== fuzz_$name: ${seconds} s =="
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$dir/artifacts/$name-")
  [[ -f fuzz/$name.dict ]] && args+=(-dict="fuzz/$name.dict")
  mkdir -p "$scratch/$name"
  corpus=()
  [[ -d fuzz/corpus/$name ]] && corpus+=("fuzz/corpus/$name")
  "$bin" "${args[@]}" "$scratch/$name" "${corpus[@]}" 2>"$scratch/$name.log" || {
    tail -n 60 "$scratch/$name.log" >&2
    echo "fuzz_$name failed; the input is in $dir/artifacts/" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$scratch/$name.log" || true
done
