#!/usr/bin/env bash
# Builds the news list benchmark in Release and runs it: loading 10,000 and 100,000 items of
# a channel into the list (first load and reload), and the memory the list takes per item.
# Usage: bench/newslist.sh [benchmark options, e.g. --benchmark_filter=Reload]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target browse_bench
"$build_dir/bench/browse/browse_bench" "$@"
