#!/usr/bin/env bash
# Builds the cleanup benchmark in Release and runs it: 90,000 of 100,000 items deleted and the
# store compacted.
# Usage: bench/cleanup.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target cleanup_bench
"$build_dir/bench/store/cleanup_bench" "$@"
