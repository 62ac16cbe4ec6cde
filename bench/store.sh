#!/usr/bin/env bash
# Builds the news store benchmark in Release and runs it.
# Usage: bench/store.sh [benchmark options, e.g. --benchmark_filter=Query]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target store_bench
"$build_dir/bench/store/store_bench" "$@"
