#!/usr/bin/env bash
# Line and branch coverage that a fuzz corpus reaches: builds the replay
# programs with clang's source-based coverage in build/coverage, replays the
# corpus of each target and prints llvm-cov's report of the plug-in's and the
# runner's sources.
#
# Usage: scripts/fuzz-coverage.sh [corpus root, default fuzz/corpus]
#   The corpus root holds one folder per target, named after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

root=$(realpath "${1:-fuzz/corpus}")
dir=build/coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
targets=$(cd fuzz/corpus && ls -d */ | tr -d / | sed 's/.*/fuzz_&_replay/')
# shellcheck disable=SC2086
cmake --build "$dir" -j 4 --target $targets >/dev/null

profiles=()
objects=()
for t in $targets; do
  name=${t#fuzz_}; name=${name%_replay}
  [[ -d $root/$name ]] || continue
  LLVM_PROFILE_FILE="$dir/$name.profraw" "$dir/fuzz/$t" "$root/$name" >/dev/null
  profiles+=("$dir/$name.profraw")
  objects+=(-object "$dir/fuzz/$t")
done
llvm-profdata merge -sparse "${profiles[@]}" -o "$dir/fuzz.profdata"
llvm-cov report -instr-profile="$dir/fuzz.profdata" "${objects[@]:1}" \
  -ignore-filename-regex='(tests|fuzz|/usr)/' | sed 's|'"$PWD"'/||'
