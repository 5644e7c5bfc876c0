#!/usr/bin/env bash
# The first command for a newcomer: installs what the machine lacks, builds
# the plug-in and the scenario runner, runs the runner on an example, and
# prints the event log, the summary and where the report page and the plot are.
#   scripts/run-example.sh                          # the Ps overrun example
#   scripts/run-example.sh examples/station-stop.toml
#   scripts/run-example.sh examples/ps-overrun-reset.toml --plugin-log   # more options for ats-run
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

# A path given is taken from the folder the script was started in.
example=${1:-$repo/examples/ps-overrun-reset.toml}
[[ $example == /* ]] || example="$PWD/$example"
cd "$repo"
if [[ ! -f "$example" ]]; then
  echo "run-example.sh: no scenario file '$example'; the examples are:" >&2
  ls examples/*.toml >&2
  exit 2
fi

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target ats-run -j "$(nproc)" >/dev/null

name=$(basename "$example" .toml)
mkdir -p out
build/release/tools/ats-run "$example" --plot "out/$name.svg" --trace "out/$name.csv" \
  --report "out/$name.html" "${@:2}"
echo
echo "Page:  $PWD/out/$name.html  (open it in a web browser: zoom, read values, click events)"
echo "Plot:  $PWD/out/$name.svg   (open it in a web browser)"
echo "Trace: $PWD/out/$name.csv   (one row per frame)"
