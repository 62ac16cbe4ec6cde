#!/usr/bin/env bash
# Builds the reader window's start-up benchmark in Release and runs it offscreen.
# Usage: bench/ui.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target ui_startup_bench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bench/ui/ui_startup_bench" "$@"
