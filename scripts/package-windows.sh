#!/usr/bin/env bash
# Builds the release package for Windows users:
#   build/package/ats-<version>-windows.zip
#     x86/ats.dll   the DLL for 32-bit hosts
#     x64/ats.dll   the DLL for 64-bit hosts
#     ats.ini       the settings file with the defaults
#     x86/ats-run.exe, x64/ats-run.exe
#                   the scenario runner, beside the DLL of its kind
#     INSTALL.md    docs/install.md, which needs nothing outside the package
#     docs/         the route author's, vehicle author's and driver's guides, the runner's reference
#     examples/     the example scenarios, routes and vehicle files
# cmake/package_windows.cmake puts it together; the test Package.ZipIsComplete
# of the 64-bit build checks the same package. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

version=$(sed -n 's/^project(ats VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/package
stage=$out/stage
rm -rf "$out"
mkdir -p "$out"

# The settings file with the defaults, as the plug-in writes it when it finds
# none beside itself: the Linux library, loaded once in an empty folder,
# writes it. (The DLLs write the same keys and values; Wine's INI service
# drops the blanks that align the values, real Windows was not measured.)
if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/release --target ats ats_abi_trace >/dev/null
build/release/tests/abi_trace/ats_abi_trace settings build/release/src/libats.so \
  "$out/load" "$out/ats.ini"

zip=$out/ats-$version-windows.zip
cmake -DSOURCE_DIR="$PWD" -DX86_DLL=build/win32/src/ats.dll -DX64_DLL=build/win64/src/ats.dll \
  -DX86_RUNNER=build/win32/tools/ats-run.exe -DX64_RUNNER=build/win64/tools/ats-run.exe -DSETTINGS="$out/ats.ini" -DSTAGE="$PWD/$stage" \
  -DZIP="$PWD/$zip" -P cmake/package_windows.cmake
echo "$zip:"
unzip -l "$zip"
