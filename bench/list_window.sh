#!/usr/bin/env bash
# The news list of the reader window over a 100,000-item channel (ui_list_bench, offscreen):
# selecting the channel until the first rows are served, header-click sorts and filter-bar
# changes, each against its goal, then "Mark All Read" on the channel and on its folder with
# the UI-thread probe's worst and 99th-percentile lateness. Not run in CI.
# Builds the benchmark in Release first, unless TW_BENCH_LIST names a built one.
# Usage: bench/list_window.sh [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
if [[ -n "${TW_BENCH_LIST:-}" ]]; then
  bench="$(realpath "$TW_BENCH_LIST")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
    -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target ui_list_bench >/dev/null
  bench="$PWD/$build_dir/bench/ui/ui_list_bench"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$bench" "${1:-3}" 2>"${TMPDIR:-/tmp}/list_window.err"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
