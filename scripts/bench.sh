#!/usr/bin/env bash
# Measures what one frame costs in the builds that ship, with the diagnostics
# log built in and switched off (there is no log file beside the library):
#   x86-64  the Release build (-O3, link-time optimised with GCC,
#           -ffp-contract=off), the configuration scripts/build-windows.sh
#           builds the DLLs in;
#   x86     the same plug-in built for 32-bit x86 Linux (cmake/linux-i686.cmake,
#           SSE2 arithmetic as in the x86 DLL): a stand-in of the x86 DLL, whose
#           calling convention and position-independent code differ. On a
#           machine that cannot run 32-bit programs the column is skipped, and
#           the script says so.
# The cases: idle, the built busy states (bench/busy_state.h) and the frames
# kept from the search of the costliest frame (bench/cases/cases.txt, found by
# scripts/worst-frame.sh).
#   Instructions: callgrind counts only inside the frame (CountedFrame, the
#     body of Elapse) and dumps the count after every one of 64 frames; the
#     table shows the costliest. Exact, whatever the machine's load.
#   Time: median processor time of a frame over 15 runs of 20000 frames
#     (bench/frame_count.cpp --time); for a kept frame, less the time of
#     restoring its state, which each of its runs does first.
# Then the times of the beacon handlers (Google Benchmark; extra arguments go
# to it), the time to read a generated 100 km CSV route
# (bench/route_bench.cpp), the scenario runner's frames per second on the
# one-hour example without outputs and with the trace written, and the
# runner's peak resident memory over a 100-hour run (bench/hundred-hours.toml)
# with --trace and --plot, and the layout check of 100 generated stop points at
# 20 entry speeds with two drivers (4000 runs; bench/check-layout.sh) on all
# cores and on one, and the check of a generated route of 30 points for two
# vehicles, the edge search and the causes included (bench/check-route.sh).
# Usage: scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

jobs=$(nproc)
(( jobs > 4 )) && jobs=4
dir=build/bench
dir32=build/bench-x86
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DATS_BUILD_BENCH=ON \
  -DATS_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
toolchain=()
[[ -f $dir32/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake)
cmake -S . -B "$dir32" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DATS_BUILD_BENCH=ON \
  -DATS_BUILD_TESTS=OFF -DATS_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir32" -j "$jobs" --target ats ats_frame_count >/dev/null

x86=1
if ! "$dir32/bench/ats_frame_count" --list >/dev/null 2>&1; then
  x86=0
  echo "x86: this machine cannot run 32-bit x86 programs; the x86 column is skipped"
  echo "     (the 32-bit build, $dir32/src/libats.so, was built)."
  echo
fi

# The costliest frame of 64 of a case, in instructions.
instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect='ats::bench::CountedFrame*' --dump-after='*CountedFrame*' \
    --combine-dumps=yes --dump-instr=no --dump-line=no "$1" 64 "$2" >/dev/null 2>&1
  awk '/^summary:/ { if ($2 > max) max = $2 } END { print max }' "$out"
  rm -f "$out"
}

echo "== One frame, as shipped: instructions of the costliest of 64 frames, median ns =="
printf '%-22s %12s %10s %12s %10s\n' "case" "x86-64 instr" "ns" "x86 instr" "ns"
for c in $("$dir/bench/ats_frame_count" --list); do
  i64=$(instructions "$dir/bench/ats_frame_count" "$c")
  t64=$("$dir/bench/ats_frame_count" --time "$c")
  if (( x86 )); then
    i32=$(instructions "$dir32/bench/ats_frame_count" "$c")
    t32=$("$dir32/bench/ats_frame_count" --time "$c")
  else
    i32=skipped
    t32=skipped
  fi
  printf '%-22s %12s %10s %12s %10s\n' "$c" "$i64" "$t64" "$i32" "$t32"
done

# The exported Elapse of the built library (the busy frames of
# bench/elapse_count.cpp), the diagnostics log's switch included: log off
# (no log file) and on (a frame that logs nothing).
elapse_instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=Elapse \
    "$dir/bench/ats_elapse_count" "$dir/src/libats.so" "$@" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
  rm -f "$out"
}
if [[ -x "$dir/bench/ats_elapse_count" ]]; then
  echo
  echo "== The exported Elapse, instructions per frame =="
  for mode in off log; do
    a=$(elapse_instructions 2000 "$mode")
    b=$(elapse_instructions 12000 "$mode")
    awk -v a="$a" -v b="$b" -v l="Elapse, log $([[ $mode == log ]] && echo on || echo off)" \
      'BEGIN { printf "%-18s %7.1f instructions per frame\n", l, (b - a) / 10000 }'
  done
fi

if [[ -x "$dir/bench/ats_bench" ]]; then
  echo
  echo "== Beacons: time per call (median of 10 repetitions) =="
  "$dir/bench/ats_bench" --benchmark_filter=BM_Beacon --benchmark_repetitions=10 \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true "$@"
fi

if [[ -x "$dir/bench/ats_route_bench" ]]; then
  echo
  echo "== Reading a generated 100 km CSV route (median of 5) =="
  "$dir/bench/ats_route_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true
fi

if [[ -x "$dir/bench/ats_beacon_meaning_bench" ]]; then
  echo
  echo "== What 500 beacons of a generated route mean to the plug-in (median of 5) =="
  "$dir/bench/ats_beacon_meaning_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true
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
  # time(1) writes "Command exited with non-zero status 4" before the figure.
  tail -n 1 "$out/rss" | awk '{ printf "%.1f MB peak resident memory\n", $1 / 1024 }'

  echo
  echo "== Layout check: 100 points x 20 speeds x 2 drivers = 4000 runs, median of 3 =="
  bench/check-layout.sh 100 > "$out/check.toml"
  cores=$(nproc)
  echo "$cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before"
  for jobs in "$cores" 1; do
    for _ in 1 2 3; do
      start=$(date +%s%N)
      "$dir/tools/ats-run" check "$out/check.toml" --jobs "$jobs" >/dev/null
      echo $(( $(date +%s%N) - start ))
    done | sort -n | sed -n 2p |
      awk -v j="$jobs" '{ s = $1 / 1e9; printf "--jobs %-3d %6.2f s, %5.0f runs per second, %4.0f per second per core\n", j, s, 4000 / s, 4000 / s / j }'
  done

  echo
  echo "== Layout check: a route of 30 points for two vehicles, edges and causes included, median of 3 =="
  bench/check-route.sh "$out/route" 15
  "$dir/tools/ats-run" check "$out/route/check-route.toml" >"$out/route/report.txt" || true
  grep -m1 -o '[0-9]* runs$' "$out/route/report.txt" || true
  echo "$cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before"
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$dir/tools/ats-run" check "$out/route/check-route.toml" >/dev/null || true
    echo $(( $(date +%s%N) - start ))
  done | sort -n | sed -n 2p | awk '{ printf "all cores %6.2f s\n", $1 / 1e9 }'
  rm -rf "$out"
fi
