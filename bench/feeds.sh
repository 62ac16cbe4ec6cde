#!/usr/bin/env bash
# Builds the feed parser benchmark in Release and runs it on generated feeds.
# Usage: bench/feeds.sh [benchmark options, e.g. --benchmark_filter=Date]
# TW_BENCH_FEED_COUNT (default 300) feeds are generated once into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
count="${TW_BENCH_FEED_COUNT:-300}"
generator="${TW_FEED_GENERATOR:-bench/feedgen/genfeeds.py}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target feeds_bench
feeds_dir="$build_dir/bench-feeds-$count"
if [[ ! -d "$feeds_dir/feeds" ]]; then
  if [[ -f "$generator" ]]; then
    python3 "$generator" --count "$count" --out "$feeds_dir" --seed 1 >/dev/null
  else
    echo "note: $generator not found; measuring the test fixtures" >&2
  fi
fi
if [[ -d "$feeds_dir/feeds" ]]; then export TW_BENCH_FEEDS="$feeds_dir/feeds"; fi
"$build_dir/bench/feeds/feeds_bench" "$@"
