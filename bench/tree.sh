#!/usr/bin/env bash
# Big tree commands in the reader window (offscreen), each with a UI-thread lateness probe:
# importing an outline list of 2,000 channels through the import wizard and deleting a folder
# of 500 channels (100 items each). Builds ui_tree_bench in Release and runs it
# TW_BENCH_RUNS times (default 3), each time on a freshly built home.
# Usage: bench/tree.sh [import|delete]...
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target ui_tree_bench >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
export QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-1}
for run in $(seq 1 "${TW_BENCH_RUNS:-3}"); do
  echo "run $run ($(uptime | sed 's/.*load/load/'))"
  "$build_dir/bench/ui/ui_tree_bench" "$@" 2>/dev/null | grep -E '^(home|import|delete)'
done
