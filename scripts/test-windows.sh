#!/usr/bin/env bash
# Builds both Windows DLLs (build/win32, build/win64) and runs their tests:
# checks of the DLL files, and test programs under Wine that load each DLL
# through the one loader and compare its results with the Linux library's
# (build/release, built here when missing). Warnings are errors here.
# Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
source scripts/results.sh
start=$(date +%s)

jobs=$(nproc)
(( jobs > 4 )) && jobs=4

# The Linux library, its trace driver and the scenario runner: the reference.
if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DATS_WERROR=ON >/dev/null
fi
cmake --build build/release -j "$jobs" --target ats ats_abi_trace ats-run

scripts/build-windows.sh -DATS_WERROR=ON -DATS_LINUX_BUILD_DIR="$PWD/build/release"

# A fresh Wine prefix, and one wineserver kept running for all tests: without
# it every test program pays for starting a server. Wine's long-lived
# processes get /dev/null, not this script's output.
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
[[ -d "$WINEPREFIX" ]] && { "$wineserver" -k >/dev/null 2>&1 || true; }
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1

status=0
x64_tests() {
  local start=$(date +%s)
  ats_ctest --test-dir build/win64 --output-on-failure -j "$jobs" || return 1
  echo "x64 Wine tests: $(( $(date +%s) - start )) s"
}

# 32-bit Wine needs a kernel that runs 32-bit x86 programs, natively or
# through qemu's user-mode emulation, which scripts/setup.sh registers where
# it can. Where neither works, the 32-bit DLL is still built and its file
# checked, and its Wine tests count as skipped.
x86_tests() {
  local start=$(date +%s)
  ats_ctest --test-dir build/win32 --output-on-failure -j "$jobs" || return 1
  echo "x86 Wine tests: $(( $(date +%s) - start )) s"
}

x86_file_only() {
  local wine32 reason
  wine32=$(ctest --test-dir build/win32 -N -L wine | sed -n 's/^Total Tests: //p')
  reason="this machine cannot run 32-bit x86 programs (32-bit Wine fails):"
  reason+=" the x86 DLL's ${wine32} Wine tests did not run; only its file is checked"
  echo "WARNING: $reason"
  ats_record_note "skipped: $reason"
  ats_record_counts 0 0 "$wine32"
  ats_ctest --test-dir build/win32 --output-on-failure -j "$jobs" -LE wine
}

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  if grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; then
    echo "32-bit x86 programs run under qemu-i386 here: each 32-bit Wine process takes" \
         "about a minute and a half to start"
  fi
  # The slow x86 tests run beside the x64 ones; their output follows.
  x86_log=$(mktemp)
  x86_tests >"$x86_log" 2>&1 &
  x86_pid=$!
  x64_tests || status=1
  wait "$x86_pid" || status=1
  cat "$x86_log"
  rm -f "$x86_log"
else
  x64_tests || status=1
  x86_file_only || status=1
fi

echo "Windows tests: $(( $(date +%s) - start )) s"
exit $status
