#!/usr/bin/env bash
# Builds the reader window's start-up benchmark in Release and runs it offscreen: 10,000
# channels with 1,000,000 items, 3 starts with a valid counts cache and 3 without.
# TW_BENCH_STARTUP_HOME=DIR keeps the generated home in DIR between runs.
# Usage: bench/ui.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target ui_startup_bench
echo "load: $(uptime | sed 's/.*load average: //')"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu} \
  QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-1} \
  "$build_dir/bench/ui/ui_startup_bench" "$@"
