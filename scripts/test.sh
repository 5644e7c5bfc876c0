#!/usr/bin/env bash
# Builds and tests everything, with warnings as errors: the Windows DLLs
# under Wine and their release package, a RelWithDebInfo build, Release
# builds with GCC (CMake's default generator, as packagers build) and with
# Clang, an AddressSanitizer + UndefinedBehaviorSanitizer build and short
# fuzz runs. Closes with each stage's time and the tests passed, failed and
# skipped over every stage, as CTest counted them, and fails if any test or
# stage failed. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
source scripts/results.sh

jobs=$(nproc)
ATS_RESULTS=$(mktemp)
export ATS_RESULTS
start=$(date +%s)
status=0

failures() { awk '$1 == "counts" {f += $3} END {print f + 0}' "$ATS_RESULTS"; }

# stage <title> <command...>: runs one stage and notes its time. A stage
# that fails without a failed test to show for it (its build broke, say)
# counts as one failure.
stage() {
  local title=$1; shift
  echo "== $title =="
  local before begin
  before=$(failures)
  begin=$(date +%s)
  if ! "$@"; then
    status=1
    if (( $(failures) == before )); then
      ats_record_note "$title: failed before its tests could report (see above)"
      ats_record_counts 0 1 0
    fi
  fi
  ats_record_note "time: $title: $(( $(date +%s) - begin )) s"
}

# build <build dir> <cmake arguments...>: configures and builds. The
# generator is Ninja unless the arguments name another.
build() {
  local dir=$1; shift
  local generator=(-G Ninja)
  [[ " $* " == *" -G "* ]] && generator=()
  cmake -S . -B "$dir" "${generator[@]}" -DATS_WERROR=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}
test_build() { ats_ctest --test-dir "$1" --output-on-failure -j "$jobs"; }
build_and_test() { build "$@" && test_build "$1"; }

sanitized() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DATS_SANITIZE=ON
}

# The short fuzz runs are not CTest tests: together they count as one test.
fuzz_runs() {
  scripts/fuzz-short.sh && ats_record_counts 1 0 0
}

# The release package, from the builds just made: the script as a user runs it.
package() {
  scripts/package-windows.sh >/dev/null && ats_record_counts 1 0 0
}

# The Windows tests run in the background, beside the Linux stages: the x86
# DLL's run under 32-bit Wine, which is emulated on some machines and then
# takes minutes. Everything they use is built first (the DLLs, which the
# Linux build's tests of ats-run inspect read too, and the Linux reference),
# so that no two builds share a folder at once; their output follows the
# Linux stages.
build_for_windows_tests() {
  build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    scripts/build-windows.sh -DATS_WERROR=ON -DATS_LINUX_BUILD_DIR="$PWD/build/release"
}
# Run in the background, with its output and counts in files of its own
# until it is waited for; a failure without a failed test counts as one, as
# in stage().
windows_tests() {
  local begin rc=0
  begin=$(date +%s)
  scripts/test-windows.sh || rc=$?
  ats_record_note "time: Windows DLLs under Wine: $(( $(date +%s) - begin )) s (beside the stages after the build)"
  return $rc
}
windows_log=$(mktemp)
windows_results=$(mktemp)
trap 'rm -f "$ATS_RESULTS" "$windows_log" "$windows_results"' EXIT
stage "Windows DLLs and the Linux reference: build" build_for_windows_tests
stage "Release package" package
ATS_RESULTS=$windows_results windows_tests >"$windows_log" 2>&1 &
windows_pid=$!

stage "RelWithDebInfo build (GCC)" test_build build/release
stage "Release build (GCC, default generator)" build_and_test build/gcc-release-default \
  -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
stage "Release build (Clang)" build_and_test build/clang-release -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage "Sanitizer build (ASan + UBSan)" sanitized
stage "Short fuzz runs" fuzz_runs

echo "== Windows DLLs under Wine (run beside the stages above) =="
windows_status=0
wait "$windows_pid" || windows_status=$?
cat "$windows_log"
if (( windows_status != 0 )); then
  status=1
  if ! awk '$1 == "counts" && $3 > 0 {found = 1} END {exit !found}' "$windows_results"; then
    ats_record_note "Windows DLLs under Wine: failed before its tests could report (see above)"
    ats_record_counts 0 1 0
  fi
fi
cat "$windows_results" >>"$ATS_RESULTS"

echo "== Summary ($(( $(date +%s) - start )) s) =="
sed -n 's/^note //p' "$ATS_RESULTS"
read -r passed failed skipped < <(awk '$1 == "counts" {p += $2; f += $3; s += $4}
                                       END {print p + 0, f + 0, s + 0}' "$ATS_RESULTS")
echo "${passed} passed, ${failed} failed, ${skipped} skipped"
(( failed == 0 && status == 0 ))
