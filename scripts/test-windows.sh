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
ats_ctest --test-dir build/win64 --output-on-failure -j "$jobs" || status=1

# 32-bit Wine needs a kernel that runs 32-bit x86 programs; some virtual
# machines' kernels do not. The 32-bit DLL is then still built and its file
# checked, and its Wine tests count as skipped.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  ats_ctest --test-dir build/win32 --output-on-failure -j "$jobs" || status=1
else
  wine32=$(ctest --test-dir build/win32 -N -L wine | sed -n 's/^Total Tests: //p')
  reason="this machine cannot run 32-bit x86 programs (32-bit Wine fails):"
  reason+=" the x86 DLL's ${wine32} Wine tests did not run; only its file is checked"
  echo "WARNING: $reason"
  ats_record_note "skipped: $reason"
  ats_record_counts 0 0 "$wine32"
  ats_ctest --test-dir build/win32 --output-on-failure -j "$jobs" -LE wine || status=1
fi

echo "Windows tests: $(( $(date +%s) - start )) s"
exit $status
