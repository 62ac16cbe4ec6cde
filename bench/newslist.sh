#!/usr/bin/env bash
# Builds the news list benchmark in Release and runs it: loading 10,000 and 100,000 items of
# a channel into the list (first load and reload), the store's share of a load (stepping
# through the rows with all the list's columns, without the description, and the sort and
# state keys alone), and the memory the list takes per item. The window's figures (first
# rows, sorting, filters, Mark All) are bench/list_window.sh's.
# Usage: bench/newslist.sh [benchmark options, e.g. --benchmark_filter=Reload]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target browse_bench
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goal: a 100,000-item channel shows its first rows in under 100 ms (the window adds its own"
echo "      share: bench/list_window.sh); the Stream* lines are the store's floor for a full read"
"$build_dir/bench/browse/browse_bench" "$@"
