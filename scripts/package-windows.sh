#!/usr/bin/env bash
# Builds the release package for Windows users:
#   build/package/ats-<version>-windows.zip
#     x86/ats.dll   the DLL for 32-bit hosts
#     x64/ats.dll   the DLL for 64-bit hosts
#     ats.ini       the settings file with the defaults, as the DLL writes it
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

# The settings file: the 64-bit DLL, loaded once under Wine in an empty
# folder, creates it beside itself with the defaults.
export WINEPREFIX="$PWD/build/wineprefix-package" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 build/win64/tests/windows/abi_trace/ats_abi_trace.exe \
  settings build/win64/src/ats.dll "$out/load" "$stage/ats.ini" </dev/null
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true

# The installation section of the README, up to the next section.
sed -n '/^## Installing into the host/,/^## /p' README.md | sed '$d' > "$stage/INSTALL.md"
[[ -s "$stage/INSTALL.md" ]] || { echo "README.md has no installation section" >&2; exit 1; }

zip=ats-$version-windows.zip
(cd "$stage" && cmake -E tar cf "../$zip" --format=zip x86 x64 ats.ini INSTALL.md)
echo "$out/$zip:"
unzip -l "$out/$zip"
