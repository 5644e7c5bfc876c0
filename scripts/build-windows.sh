#!/usr/bin/env bash
# Builds both Windows DLLs from Linux with MinGW-w64, as released:
#   build/win32/src/ats.dll   for 32-bit hosts (x86)
#   build/win64/src/ats.dll   for 64-bit hosts (x64)
# Extra arguments go to both CMake configurations. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows

jobs=$(nproc)
(( jobs > 4 )) && jobs=4

for arch in i686:win32 x86_64:win64; do
  toolchain=${arch%%:*}
  dir=build/${arch##*:}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$toolchain.cmake "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
done
ls -l build/win32/src/ats.dll build/win64/src/ats.dll
