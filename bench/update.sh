#!/usr/bin/env bash
# End-to-end update benchmark: generated feeds (RSS, Atom, RDF; 20-100 items each) served on
# 127.0.0.1, subscribed in a fresh home folder, then `tidewire-cli update --all` on an empty
# store and again with nothing changed (conditional requests answered 304). The reference is
# the network floor: four keep-alive curl processes fetching every feed in full. Each case runs
# TW_BENCH_RUNS times (default 3; the empty-store case starts from a copy of the same freshly
# subscribed home each time) and prints wall time, CPU time (user + system), peak memory
# (/usr/bin/time -v) and the CPU the server spent answering. "empty, 20 rules" is the
# first case with the 20 rules of bench/rules_set.sh (5 regular expressions) acting on every
# arriving item; compare it with "empty store".
# The runs above go without the per-host limit (MaxPerHost=0, as every benchmark sets);
# then the same two cases run TW_BENCH_DEFAULT_RUNS times (default 1) with the default limit of
# two downloads at once to one host and its pause between requests, which is what a user whose
# feeds all come from one server gets.
# Builds tidewire-cli in Release first, unless TW_BENCH_CLI names a built one.
# Usage: bench/update.sh [feed count ...]   (default 1000; e.g. bench/update.sh 1000 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("${@:-1000}")
runs="${TW_BENCH_RUNS:-3}"
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
feedgen_dir="${TW_FEEDGEN_DIR:-bench/feedgen}"
if [[ -n "${TW_BENCH_CLI:-}" ]]; then
  cli="$(realpath "$TW_BENCH_CLI")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire-cli >/dev/null
  cli="$PWD/$build_dir/bin/tidewire-cli"
fi

work=""
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
  [[ -n "$work" ]] && rm -rf "$work"
  work=""
}
trap cleanup EXIT

source bench/local_feeds.sh
source bench/rules_set.sh

# CPU seconds (user + system) the server has used so far.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$server_pid/stat"
}

# report LABEL TIME_FILE SERVER_CPU_BEFORE [OUTPUT_FILE]
report() {
  local label="$1" timefile="$2" before="$3" outfile="${4:-}"
  local wall user sys rss after
  after="$(server_cpu)"
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$timefile")"
  user="$(sed -n 's/.*User time (seconds): //p' "$timefile")"
  sys="$(sed -n 's/.*System time (seconds): //p' "$timefile")"
  rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timefile")"
  printf '%-16s wall %8s  cpu %6.2f s (user %s, sys %s)  peak %6.1f MiB  server cpu %5.2f s' \
    "$label" "$wall" "$(echo "$user + $sys" | bc)" "$user" "$sys" \
    "$(echo "scale=1; $rss / 1024" | bc)" "$(echo "$after - $before" | bc)"
  if [[ -n "$outfile" ]]; then printf '  | %s' "$(head -1 "$outfile")"; fi
  printf '\n'
}

run_cli() {
  local label="$1" before
  before="$(server_cpu)"
  /usr/bin/time -v "$cli" --home "$home" update --all >"$work/out.txt" 2>"$work/time.txt"
  report "$label" "$work/time.txt" "$before" "$work/out.txt"
}

# Four keep-alive curl processes, each fetching a quarter of the feeds over one connection.
run_floor() {
  local before
  split -n r/4 "$work/gen/urls.txt" "$work/part."
  for part in "$work"/part.??; do
    sed 's/.*/url = "&"\noutput = "\/dev\/null"/' "$part" >"$part.curl"
  done
  before="$(server_cpu)"
  /usr/bin/time -v bash -c 'for c in "$@"; do curl -s -K "$c" & done; wait' floor \
    "$work"/part.??.curl 2>"$work/time.txt"
  report "network floor" "$work/time.txt" "$before"
}

for count in "${counts[@]}"; do
  work="$(mktemp -d)"
  serve_generated_feeds "$count" 3600
  subscribe_generated_feeds "$cli" 500
  cp -a "$home" "$work/fresh-home"
  echo "tidewire-cli update --all, $count feeds on 127.0.0.1:$port, $runs runs"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$home" && cp -a "$work/fresh-home" "$home"
    run_cli "empty store"
  done
  for ((i = 1; i <= runs; i++)); do run_cli "nothing changed"; done
  cp -a "$work/fresh-home" "$work/rules-home"
  add_bench_rules "$cli" "$work/rules-home/"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$home" && cp -a "$work/rules-home" "$home"
    run_cli "empty, 20 rules"
  done
  for ((i = 1; i <= runs; i++)); do run_floor; done
  default_runs="${TW_BENCH_DEFAULT_RUNS:-1}"
  if ((default_runs > 0)); then
    echo "the same with the default per-host limit (MaxPerHost=2), $default_runs runs"
    for ((i = 1; i <= default_runs; i++)); do
      rm -rf "$home" && cp -a "$work/fresh-home" "$home"
      "$cli" --home "$home" config set System MaxPerHost 2 >/dev/null
      run_cli "empty, limit 2"
    done
    for ((i = 1; i <= default_runs; i++)); do run_cli "unchanged, lim 2"; done
  fi
  cleanup
done
