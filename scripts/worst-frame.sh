#!/usr/bin/env bash
# Searches the costliest frame, counting the instructions of every frame
# exactly: replays every input of the entry-point fuzz corpus and long
# pseudo-random drives with the seeds 1 to N (tests/support/drives.h) through
# the frame as the shipped build compiles it (Release, link-time optimised),
# under callgrind with a dump after every frame. Prints the costliest frames,
# one line each: instructions, source, frame index. The search is fixed: the
# same corpus, seeds and build give the same list.
#   scripts/worst-frame.sh [drives (8)] [calls per drive (20000)] [lines (15)]
# A line's source and frame go into bench/cases/cases.txt to keep it as a
# benchmark case.
set -euo pipefail
cd "$(dirname "$0")/.."
drives=${1:-8}
calls=${2:-20000}
lines=${3:-15}

dir=build/bench
# The folder and options of scripts/bench.sh.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DATS_BUILD_BENCH=ON \
  -DATS_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j 4 --target ats_frame_search >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/counts" --collect-atstart=no \
  --toggle-collect='ats::bench::CountedFrame*' --dump-after='*CountedFrame*' \
  --combine-dumps=yes --dump-instr=no --dump-line=no \
  "$dir/bench/ats_frame_search" "$work/frames" fuzz/corpus/entry_points "$drives" "$calls" \
  >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }

# Dump k (its "summary:" line) is frame k of the list; the last dump is the
# program's end.
grep '^summary:' "$work/counts" | awk '{ print $2 }' > "$work/summaries"
frames=$(wc -l < "$work/frames")
dumps=$(wc -l < "$work/summaries")
if (( dumps != frames + 1 )); then
  echo "$dumps dumps for $frames frames" >&2
  exit 1
fi
echo "$frames frames counted (corpus: $(ls fuzz/corpus/entry_points | wc -l) inputs; $drives drives of $calls calls)"
head -n "$frames" "$work/summaries" | paste -d' ' - "$work/frames" | sort -k1,1nr -k2,2 -k3,3n |
  head -n "$lines"
