#!/usr/bin/env bash
# Builds the feed discovery benchmark in Release and runs it: pages announcing 60,000 and
# 200,000 feeds.
# Usage: bench/reader.sh [benchmark options, e.g. --benchmark_filter=Collect]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target reader_bench
"$build_dir/bench/reader/reader_bench" "$@"
