#!/usr/bin/env bash
# Builds the benchmarks with the library's own flags (-O2, -ffp-contract=off)
# in build/bench and runs them:
#   1. Google Benchmark: time per Elapse (idle and busy) and per beacon,
#      median of 10 repetitions;
#   2. callgrind: instructions per frame, from two runs of N busy frames
#      (the difference of the counts divided by the difference of N), counting
#      only inside the frame calls; the figure does not depend on the machine's
#      load. The same through the built library's exported Elapse, with the
#      diagnostics log off and on.
#   3. the time to read a generated 100 km CSV route (bench/route_bench.cpp);
#   4. the scenario runner's frames per second on the one-hour example
#      (216,001 frames), wall-clock time of the whole run, without outputs and
#      with the trace written;
#   5. the runner's peak resident memory over a 100-hour run
#      (bench/hundred-hours.toml, 21.6 million frames) with --trace and --plot.
# Usage: scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! command -v valgrind >/dev/null; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends valgrind >/dev/null
fi

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DATS_BUILD_BENCH=ON \
  -DATS_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j 4 >/dev/null

echo "== Time per call (median of 10 repetitions) =="
"$dir/bench/ats_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true "$@"

# Instructions counted inside the frame calls of one run of ats_frame_count.
instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='ats::bench::CountedFrame*' \
    "$dir/bench/ats_frame_count" "$@" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
  rm -f "$out"
}

echo
echo "== Instructions per frame (callgrind) =="
n1=2000
n2=12000
for args in "0 idle" "8" "14" "80"; do
  # shellcheck disable=SC2086
  a=$(instructions $n1 $args)
  # shellcheck disable=SC2086
  b=$(instructions $n2 $args)
  label=$([[ $args == "0 idle" ]] && echo "idle" || echo "busy at ${args} km/h")
  awk -v a="$a" -v b="$b" -v n1=$n1 -v n2=$n2 -v l="$label" \
    'BEGIN { printf "%-18s %7.1f instructions per frame\n", l, (b - a) / (n2 - n1) }'
done

# The exported Elapse of the built library, the diagnostics log's switch
# included: log off (no log file) and on (a frame that logs nothing).
elapse_instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=Elapse \
    "$dir/bench/ats_elapse_count" "$dir/src/libats.so" "$@" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
  rm -f "$out"
}
for mode in off log; do
  a=$(elapse_instructions $n1 "$mode")
  b=$(elapse_instructions $n2 "$mode")
  awk -v a="$a" -v b="$b" -v n1=$n1 -v n2=$n2 -v l="Elapse, log $([[ $mode == log ]] && echo on || echo off)" \
    'BEGIN { printf "%-18s %7.1f instructions per frame\n", l, (b - a) / (n2 - n1) }'
done

if [[ -x "$dir/bench/ats_route_bench" ]]; then
  echo
  echo "== Reading a generated 100 km CSV route (median of 5) =="
  "$dir/bench/ats_route_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true
fi

if [[ -x "$dir/tools/ats-run" ]]; then
  echo
  echo "== Scenario runner: examples/one-hour.toml, median of 5 runs =="
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$dir/tools/ats-run" -q examples/one-hour.toml >/dev/null
    echo $(( $(date +%s%N) - start ))
  done | sort -n | sed -n 3p | awk '{ printf "%.3f s, %.0f frames per second\n", $1 / 1e9, 216001 / ($1 / 1e9) }'

  out=$(mktemp -d)
  echo
  echo "== Scenario runner: examples/one-hour.toml --trace, median of 5 runs =="
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$dir/tools/ats-run" -q examples/one-hour.toml --trace "$out/one-hour.csv" >/dev/null
    echo $(( $(date +%s%N) - start ))
  done | sort -n | sed -n 3p | awk '{ printf "%.3f s with the trace written\n", $1 / 1e9 }'

  echo
  echo "== Scenario runner: bench/hundred-hours.toml --trace --plot, peak resident memory =="
  # The trace (1.8 GB) goes to /dev/null; the run ends at its time limit (exit 4).
  /usr/bin/time -f "%M" -o "$out/rss" "$dir/tools/ats-run" -q bench/hundred-hours.toml \
    --trace /dev/null --plot "$out/hundred-hours.svg" >/dev/null 2>&1 || true
  awk '{ printf "%.1f MB peak resident memory\n", $1 / 1024 }' "$out/rss"
  rm -rf "$out"
fi
