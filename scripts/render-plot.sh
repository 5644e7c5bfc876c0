#!/usr/bin/env bash
# Renders the plot of an example as a PNG for the README: runs the runner
# with --plot and converts the SVG with rsvg-convert (librsvg2-bin, installed
# when missing).
#   scripts/render-plot.sh [example] [build-folder]
#   (default: station-stop into docs/images/station-stop.png, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
example=${1:-station-stop}
build=${2:-build/release}

if ! command -v rsvg-convert >/dev/null; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends librsvg2-bin >/dev/null
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
jobs=$(nproc)
(( jobs > 4 )) && jobs=4
cmake --build "$build" -j "$jobs" --target ats ats-run >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/ats-run" -q "examples/$example.toml" --plot "$work/$example.svg" >/dev/null
mkdir -p docs/images
rsvg-convert --background-color=white -o "docs/images/$example.png" "$work/$example.svg"
echo "docs/images/$example.png"
