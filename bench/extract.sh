#!/usr/bin/env bash
# Extraction of 100 long article pages (navigation, adverts, comments, scripts around the
# article) with tidewire-extract, one page a run as the update runs it: time per page and peak
# memory of the program with its web engine helpers.
# Usage: bench/extract.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
  -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target tidewire-extract
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
python3 bench/extract_pages.py "$pages" "${1:-100}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
python3 bench/extract_run.py "$build_dir/bin/tidewire-extract" "$pages"
