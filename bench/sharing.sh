#!/usr/bin/env bash
# Builds the site-icon benchmark in Release and runs it: one pass over 1,000 channels of
# 1,000 sites served by a local server (four downloads at once, low priority).
# Usage: bench/sharing.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target sharing_bench
"$build_dir/bench/sharing/sharing_bench" "$@"
