#!/usr/bin/env bash
# Builds the release package for Windows users:
#   build/package/ats-<version>-windows.zip
#     x86/ats.dll   the DLL for 32-bit hosts
#     x64/ats.dll   the DLL for 64-bit hosts
#     x86/ats-run.exe, x64/ats-run.exe
#                   the scenario runner, for `ats-run inspect` beside the host
#     ats.ini       the settings file with the defaults
#     INSTALL.md    the README's installation section
# Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

version=$(sed -n 's/^project(ats VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/package
stage=$out/stage
rm -rf "$out"
mkdir -p "$stage/x86" "$stage/x64"
cp build/win32/src/ats.dll "$stage/x86/ats.dll"
cp build/win64/src/ats.dll "$stage/x64/ats.dll"
cp build/win32/tools/ats-run.exe "$stage/x86/ats-run.exe"
cp build/win64/tools/ats-run.exe "$stage/x64/ats-run.exe"

# The settings file with the defaults, as the plug-in writes it when it finds
# none beside itself: the Linux library, loaded once in an empty folder,
# writes it. (The DLLs write the same keys and values; Wine's INI service
# drops the blanks that align the values, real Windows was not measured.)
if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/release --target ats ats_abi_trace >/dev/null
build/release/tests/abi_trace/ats_abi_trace settings build/release/src/libats.so \
  "$out/load" "$stage/ats.ini"

# The installation section of the README, up to the next section.
sed -n '/^## Installing into the host/,/^## /p' README.md | sed '$d' > "$stage/INSTALL.md"
[[ -s "$stage/INSTALL.md" ]] || { echo "README.md has no installation section" >&2; exit 1; }

zip=ats-$version-windows.zip
(cd "$stage" && cmake -E tar cf "../$zip" --format=zip x86 x64 ats.ini INSTALL.md)
echo "$out/$zip:"
unzip -l "$out/$zip"
