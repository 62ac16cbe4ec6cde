#!/usr/bin/env bash
# "Update All" in the reader window against tidewire-cli in the same run: generated feeds
# served on 127.0.0.1 and subscribed in a fresh home folder (as bench/update.sh does), then
# `tidewire-cli update --all` on one copy of the home and the window (offscreen,
# ui_window_update_bench) on another. The window's run also records how late a 5 ms timer
# on its UI thread fires while a channel is selected every 100 ms. Prints both times, their
# ratio, and the probe's worst and 99th-percentile lateness. The window runs twice: once
# alone (the update's own time) and once with the clicks (the probe).
# Builds both programs in Release first, unless TW_BENCH_CLI and TW_BENCH_WINDOW name built ones.
# Usage: bench/window_update.sh [feed count, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-1000}"
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
feedgen_dir="${TW_FEEDGEN_DIR:-bench/feedgen}"
if [[ -n "${TW_BENCH_CLI:-}" && -n "${TW_BENCH_WINDOW:-}" ]]; then
  cli="$(realpath "$TW_BENCH_CLI")"
  window="$(realpath "$TW_BENCH_WINDOW")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
    -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire-cli ui_window_update_bench >/dev/null
  cli="$PWD/$build_dir/bin/tidewire-cli"
  window="$PWD/$build_dir/bench/ui/ui_window_update_bench"
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source bench/local_feeds.sh
serve_generated_feeds "$count" 3600
subscribe_generated_feeds "$cli" 500
# No version check and no first-start steps in the window.
# (No per-host limit either, as subscribe_generated_feeds set it.)
printf '[System]\nEnterTime=40000\nStartCheckVerison=0\nMaxPerHost=0\n' >"$home/Tidewire.ini"
cp -a "$home" "$work/window-home"
cp -a "$home" "$work/window-home-clicks"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

echo "Update All, $count feeds on 127.0.0.1:$port"
start=$(date +%s.%N)
"$cli" --home "$home" update --all >"$work/cli.txt"
head -1 "$work/cli.txt"
cli_time=$(echo "$(date +%s.%N) - $start" | bc)
printf 'tidewire-cli                   %.2f s\n' "$cli_time"

# $1: the window's home copy, $2: click interval in ms (0: no clicks), $3: label, $4: goal.
run_window() {
  local start window_time update_time
  start=$(date +%s.%N)
  TW_BENCH_CLICK_MS="$2" QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    QTWEBENGINE_DISABLE_SANDBOX=1 "$window" "$1/" >"$work/window.txt" 2>"$work/window.err"
  window_time=$(echo "$(date +%s.%N) - $start" | bc)
  update_time=$(sed -n 's/^window Update All: \([0-9.]*\) s;.*/\1/p' "$work/window.txt")
  echo "$3:"
  sed 's/^/  /' "$work/window.txt"
  printf '  Update All until stored and idle %.2f s = %.2f x tidewire-cli%s\n' \
    "$update_time" "$(echo "scale=2; $update_time / $cli_time" | bc)" "${4:-}"
  printf '  whole process (start, update, close) %.2f s = %.2f x tidewire-cli\n' "$window_time" \
    "$(echo "scale=2; $window_time / $cli_time" | bc)"
}
run_window "$work/window-home" 0 "window, nobody clicking" " (goal: at most 1.5 x)"
run_window "$work/window-home-clicks" 100 \
  "window, a channel selected every 100 ms (probe goal: worst under 50 ms, 99th percentile under 16 ms)"

stored() {
  python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from News").fetchone()[0])' "$1/Data/NewsChannel.db"
}
echo "items stored: tidewire-cli $(stored "$home"), window $(stored "$work/window-home"), window with clicks $(stored "$work/window-home-clicks")"
