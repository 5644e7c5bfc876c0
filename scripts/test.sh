#!/usr/bin/env bash
# Builds and tests everything: a normal build with warnings as errors, and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows

jobs=$(nproc)

run_config() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== Normal build =="
run_config build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config build/sanitize -DCMAKE_BUILD_TYPE=Debug -DATS_SANITIZE=ON

if [[ -x scripts/test-windows.sh ]]; then
  echo "== Windows DLLs under Wine =="
  scripts/test-windows.sh
fi
if [[ -x scripts/fuzz-short.sh ]]; then
  echo "== Short fuzz runs =="
  scripts/fuzz-short.sh
fi
