#!/usr/bin/env bash
# End-to-end update benchmark: 1000 generated feeds (RSS, Atom, RDF; 20-100 items each)
# served on 127.0.0.1, subscribed in a fresh home folder, then `tidewire-cli update --all`
# twice: on an empty store, and again with nothing changed (conditional requests answered
# 304). Prints wall time, CPU time (user + system) and peak memory of each run, measured
# with /usr/bin/time -v. Builds tidewire-cli in Release first.
# Usage: bench/update.sh [feed count, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-1000}"
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
shared_bench="${TW_SHARED_BENCH_DIR:-../shared/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target tidewire-cli >/dev/null
cli="$PWD/$build_dir/bin/tidewire-cli"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source bench/local_feeds.sh
serve_generated_feeds "$count" 1800
subscribe_generated_feeds "$cli" 500

run() {
  local label="$1"
  /usr/bin/time -v "$cli" --home "$home" update --all >"$work/out.txt" 2>"$work/time.txt"
  local wall user sys rss
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")"
  user="$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")"
  sys="$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")"
  rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
  printf '%-22s wall %8s  cpu %6.2f s (user %s, sys %s)  peak %6.1f MiB  | %s\n' "$label" "$wall" \
    "$(echo "$user + $sys" | bc)" "$user" "$sys" "$(echo "scale=1; $rss / 1024" | bc)" \
    "$(head -1 "$work/out.txt")"
}

echo "tidewire-cli update --all, $count feeds on 127.0.0.1:$port"
run "empty store"
run "nothing changed"
