#!/usr/bin/env bash
# Builds the subscription exchange benchmark in Release and runs it: reading, importing and
# writing an OPML list of 2,000 channels, and reading and importing flat lists of 10,000,
# 30,000 and 100,000 outlines (BM_ReadFlatOpml, BM_ImportFlat).
# Usage: bench/exchange.sh [benchmark options, e.g. --benchmark_filter=Import]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target exchange_bench
"$build_dir/bench/exchange/exchange_bench" "$@"
