#!/usr/bin/env bash
# Builds and tests everything, with warnings as errors: the Windows DLLs
# under Wine, a RelWithDebInfo build, Release builds with GCC and with Clang,
# an AddressSanitizer + UndefinedBehaviorSanitizer build and short fuzz runs. Closes with the tests passed, failed and skipped over every
# stage, as CTest counted them, and fails if any test or stage failed.
# Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
source scripts/results.sh

jobs=$(nproc)
ATS_RESULTS=$(mktemp)
export ATS_RESULTS
trap 'rm -f "$ATS_RESULTS"' EXIT
start=$(date +%s)
status=0

failures() { awk '$1 == "counts" {f += $3} END {print f + 0}' "$ATS_RESULTS"; }

# stage <title> <command...>: runs one stage. A stage that fails without a
# failed test to show for it (its build broke, say) counts as one failure.
stage() {
  local title=$1; shift
  echo "== $title =="
  local before
  before=$(failures)
  if ! "$@"; then
    status=1
    if (( $(failures) == before )); then
      ats_record_note "$title: failed before its tests could report (see above)"
      ats_record_counts 0 1 0
    fi
  fi
}

# build_and_test <build dir> <cmake arguments...>
build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DATS_WERROR=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs" &&
    ats_ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

sanitized() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DATS_SANITIZE=ON
}

# The short fuzz runs are not CTest tests: together they count as one test.
fuzz_runs() {
  scripts/fuzz-short.sh && ats_record_counts 1 0 0
}

# The Windows stage comes first: it builds the DLLs, which the Linux builds'
# tests of ats-run inspect read (they skip where the DLLs are missing).
stage "Windows DLLs under Wine" scripts/test-windows.sh
stage "RelWithDebInfo build (GCC)" build_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "Release build (GCC)" build_and_test build/gcc-release -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
stage "Release build (Clang)" build_and_test build/clang-release -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage "Sanitizer build (ASan + UBSan)" sanitized
stage "Short fuzz runs" fuzz_runs

echo "== Summary ($(( $(date +%s) - start )) s) =="
sed -n 's/^note //p' "$ATS_RESULTS"
read -r passed failed skipped < <(awk '$1 == "counts" {p += $2; f += $3; s += $4}
                                       END {print p + 0, f + 0, s + 0}' "$ATS_RESULTS")
echo "${passed} passed, ${failed} failed, ${skipped} skipped"
(( failed == 0 && status == 0 ))
