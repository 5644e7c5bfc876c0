#!/usr/bin/env bash
# Builds and tests everything: a normal build with warnings as errors, and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows

jobs=$(nproc)
# CTest's closing lines of every configuration, summed up at the end.
results=$(mktemp)
trap 'rm -f "$results"' EXIT

run_config() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee -a "$results"
}

echo "== Normal build =="
run_config build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config build/sanitize -DCMAKE_BUILD_TYPE=Debug -DATS_SANITIZE=ON

if [[ -x scripts/test-windows.sh ]]; then
  echo "== Windows DLLs under Wine =="
  scripts/test-windows.sh | tee -a "$results"
fi
if [[ -x scripts/fuzz-short.sh ]]; then
  echo "== Short fuzz runs =="
  scripts/fuzz-short.sh
fi

total=$(grep -oE '[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$results" |
        awk '{n += $NF} END {print n + 0}')
echo "tests: ${total} passed, 0 failed"
