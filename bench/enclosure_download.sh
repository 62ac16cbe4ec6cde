#!/usr/bin/env bash
# Downloading a 200 MB enclosure from a local server (ui_enclosure_download_bench, offscreen):
# the download manager's speed beside curl's on the same file from the same server in the
# same run (goal: at least 80% of curl's), and the UI thread's worst stall while the
# Downloads window shows the transfer (goal: 16 ms at most). Not run in CI; needs curl.
# Builds the benchmark in Release first, unless TW_BENCH_ENCLOSURE names a built one.
# Usage: bench/enclosure_download.sh [size in MB, default 200] [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
if [[ -n "${TW_BENCH_ENCLOSURE:-}" ]]; then
  bench="$(realpath "$TW_BENCH_ENCLOSURE")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
    -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target ui_enclosure_download_bench >/dev/null
  bench="$PWD/$build_dir/bench/ui/ui_enclosure_download_bench"
fi
command -v curl >/dev/null || { echo "curl is needed as the reference" >&2; exit 1; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$bench" "${1:-200}" "${2:-3}" 2>"${TMPDIR:-/tmp}/enclosure_download.err"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
