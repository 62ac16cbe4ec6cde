#!/usr/bin/env bash
# Builds the sync benchmark in Release and runs it against the Google Reader API test service
# on 127.0.0.1: an account of 200 subscriptions and 20,000 items synced for the first time, a
# sync where nothing changed (its request count is reported), and 5,000 read marks sent.
# Usage: bench/sync.sh [benchmark options, e.g. --benchmark_filter=NothingNew]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target sync_bench
"$build_dir/bench/sync/sync_bench" "$@"
