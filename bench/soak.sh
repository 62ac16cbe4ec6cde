#!/usr/bin/env bash
# A day of updates (not run by CI): CYCLES update runs of FEEDS feeds served on 127.0.0.1 by
# bench/feedgen/soakserve.py, whose feeds change before every run (new items on about 30% of
# them, edited items, about 3% starting to fail for 1-3 runs with 500 answers or requests held
# past the time limit, then recovering). Retention is on: every channel keeps at most 50
# items (MaxNews), the feeds list their 30 newest.
#
# Two variants, each with its own server and home folder:
#   engine  bench/feeds/update_soak_engine: one process keeps the store, the channel tree and
#           the update engine across all runs, as the window does; per run its resident
#           memory (VmRSS) and open files are read from /proc once the run has ended.
#   cli     `tidewire-cli update --all` once per run; its peak resident memory per run
#           (/usr/bin/time). Open files are not shown: the process has ended.
# Per cycle: resident memory, the store's size (main file + WAL), PRAGMA freelist_count, the
# store's item count, open files, failed channels against failing feeds, and the new items
# stored against those the server expects. At the end the checks: memory after the last
# cycle within 10% of cycle 10, the store's size bounded once retention holds (the item count
# never above channels x MaxNews, the file no more than 10% larger in the second half),
# free pages reused (the file does not grow while PRAGMA freelist_count says pages are free),
# open files constant, and every cycle's new items
# stored. Exits 1 when a check fails.
#
# Usage: bench/soak.sh [cycles, default 100] [feeds, default 1000]
# TW_SOAK_VARIANTS (default "engine cli"; e.g. "engine" alone halves the time).
# TW_BENCH_CLI / TW_SOAK_ENGINE name built programs; otherwise both are built in Release.
# A default run (both variants, 100 cycles of 1,000 feeds) takes about 15 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cycles="${1:-100}"
count="${2:-1000}"
variants="${TW_SOAK_VARIANTS:-engine cli}"
max_news=50
time_limit=2
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
if [[ -n "${TW_BENCH_CLI:-}" && -n "${TW_SOAK_ENGINE:-}" ]]; then
  cli="$(realpath "$TW_BENCH_CLI")"
  engine="$(realpath "$TW_SOAK_ENGINE")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
    -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire-cli update_soak_engine >/dev/null
  cli="$PWD/$build_dir/bin/tidewire-cli"
  engine="$PWD/$build_dir/bench/feeds/update_soak_engine"
fi

work=""
server_pid=""
engine_pid=""
cleanup() {
  if [[ -n "$engine_pid" ]]; then kill "$engine_pid" 2>/dev/null || true; wait "$engine_pid" 2>/dev/null || true; fi
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  engine_pid=""
  server_pid=""
  [[ -n "$work" ]] && rm -rf "$work"
  work=""
}
trap cleanup EXIT

source bench/local_feeds.sh

start_server() {
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
  python3 bench/feedgen/soakserve.py --count "$count" --port "$port" --max-seconds 7200 \
    --hang-seconds $((time_limit * 2)) >"$work/serve.log" 2>&1 &
  server_pid=$!
  # Making the feeds takes the server about 25 s of CPU for 1,000 of them; more when busy.
  for _ in $(seq 3000); do
    grep -q '^soakserve:' "$work/serve.log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/serve.log" >&2; exit 1; }
    sleep 0.2
  done
  mkdir -p "$work/gen"
  if ! curl -sf "http://127.0.0.1:$port/__urls" >"$work/gen/urls.txt"; then
    echo "soak: the feed server did not start" >&2
    exit 1
  fi
}

# Store measures: "size_bytes freelist items".
store_figures() {
  python3 - "$home/Data/NewsChannel.db" <<'PY'
import os, sqlite3, sys
path = sys.argv[1]
size = os.path.getsize(path) + (os.path.getsize(path + "-wal") if os.path.exists(path + "-wal") else 0)
db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
freelist = db.execute("PRAGMA freelist_count").fetchone()[0]
items = db.execute("select count(*) from News").fetchone()[0]
print(size, freelist, items)
PY
}

# next_cycle N: moves the server on; sets expected and failing.
next_cycle() {
  local reply
  reply="$(curl -sf "http://127.0.0.1:$port/__cycle?n=$1")"
  expected="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["expected_new"])' "$reply")"
  failing="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["failing"])' "$reply")"
}

run_variant() {
  local variant="$1" cycle rss fds stored failed size freelist items line wall t0
  work="$(mktemp -d)"
  start_server
  subscribe_generated_feeds "$cli" "$max_news"
  "$cli" --home "$home" config set System DownloadTimeLimit "$time_limit" >/dev/null
  local curve="$work/curve.txt"
  : >"$curve"
  echo "== $variant: $cycles cycles of $count feeds on 127.0.0.1:$port (MaxNews $max_news, time limit ${time_limit}s)"
  printf '%5s %8s %7s %10s %8s %7s %4s %9s %9s %6s  %s\n' cycle rss_MiB wall_s store_KiB freelist items fds failed/exp stored/exp status load
  if [[ "$variant" == engine ]]; then
    mkfifo "$work/in" "$work/out"
    "$engine" "$home" <"$work/in" >"$work/out" 2>"$work/engine.err" &
    engine_pid=$!
    exec {to_engine}>"$work/in"
    exec {from_engine}<"$work/out"
  fi
  for ((cycle = 0; cycle <= cycles; cycle++)); do
    expected=-1
    failing=0
    if ((cycle > 0)); then next_cycle "$cycle"; fi
    t0="$(date +%s.%N)"
    if [[ "$variant" == engine ]]; then
      echo update >&"$to_engine"
      read -r line <&"$from_engine"
      wall="$(echo "$(date +%s.%N) - $t0" | bc)"
      stored="$(sed -n 's/.*stored=\([0-9]*\).*/\1/p' <<<"$line")"
      failed="$(sed -n 's/.*failed=\([0-9]*\).*/\1/p' <<<"$line")"
      rss="$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$engine_pid/status")"
      fds="$(ls "/proc/$engine_pid/fd" | wc -l)"
    else
      /usr/bin/time -v "$cli" --home "$home" update --all >"$work/out.txt" 2>"$work/time.txt" || true
      wall="$(echo "$(date +%s.%N) - $t0" | bc)"
      line="$(grep -m1 '^updated' "$work/out.txt" || true)"
      stored="$(sed -n 's/.* \([0-9]*\) new items.*/\1/p' <<<"$line")"
      failed="$(sed -n 's/.* \([0-9]*\) failed.*/\1/p' <<<"$line")"
      rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt" | awk '{ printf "%.1f", $1 / 1024 }')"
      fds="-"
    fi
    read -r size freelist items < <(store_figures)
    local status=ok
    if ((cycle > 0)) && [[ "$stored" != "$expected" || "$failed" != "$failing" ]]; then status=MISMATCH; fi
    ((cycle == 0)) && status=fill
    printf '%5d %8s %7.2f %10d %8d %7d %4s %4s/%-4s %4s/%-4s %6s  %s\n' "$cycle" "$rss" "$wall" \
      $((size / 1024)) "$freelist" "$items" "$fds" "$failed" "$failing" "$stored" \
      "$( ((cycle > 0)) && echo "$expected" || echo -)" "$status" "$(cut -d' ' -f1 /proc/loadavg)"
    echo "$cycle $rss $size $freelist $items $fds $stored $expected $failed $failing" >>"$curve"
  done
  if [[ "$variant" == engine ]]; then
    exec {to_engine}>&-
    wait "$engine_pid" || true
    engine_pid=""
    exec {from_engine}<&-
  fi
  local channels
  channels="$(wc -l <"$work/gen/urls.txt")"
  python3 - "$curve" "$channels" "$max_news" "$variant" <<'PY' || failures=$((failures + 1))
import sys
rows = [l.split() for l in open(sys.argv[1])]
channels, max_news, variant = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
cyc = [r for r in rows if int(r[0]) > 0]
last = rows[-1]
ref = rows[min(10, len(rows) - 1)]
checks = []
rss_ref, rss_last = float(ref[1]), float(last[1])
checks.append(("memory after cycle %s within 10%% of cycle %s" % (last[0], ref[0]),
               rss_last <= rss_ref * 1.10,
               "%.1f MiB vs %.1f MiB (%+.1f%%)" % (rss_last, rss_ref, 100 * (rss_last / rss_ref - 1))))
max_items = max(int(r[4]) for r in rows)
checks.append(("items never above channels x MaxNews", max_items <= channels * max_news,
               "at most %d of %d" % (max_items, channels * max_news)))
half = rows[len(rows) // 2]
size_half, size_last = int(half[2]), int(last[2])
checks.append(("store size bounded (second half grows at most 10%)", size_last <= size_half * 1.10,
               "%d KiB at cycle %s, %d KiB at cycle %s" % (size_half // 1024, half[0],
                                                           size_last // 1024, last[0])))
second = rows[len(rows) // 2:]
free_min = min(int(r[3]) for r in second)
free_max = max(int(r[3]) for r in second)
grown = size_last - size_half
checks.append(("free pages reused (the file does not grow while the freelist holds pages)",
               not (grown > size_half * 0.01 and free_min > 0),
               "freelist %d..%d pages in the second half, the file %+d KiB" % (
                   free_min, free_max, grown // 1024)))
if variant == "engine":
    fds = [int(r[5]) for r in rows[min(10, len(rows) - 1):]]
    checks.append(("open files constant from cycle 10 on", max(fds) - min(fds) <= 0,
                   "%d..%d" % (min(fds), max(fds))))
bad = [r[0] for r in cyc if r[6] != r[7] or r[8] != r[9]]
checks.append(("every cycle's new items stored (and only the failing feeds failed)", not bad,
               "%d cycles, %d new items; mismatched cycles: %s" % (
                   len(cyc), sum(int(r[6]) for r in cyc), ", ".join(bad) or "none")))
failed = 0
for name, ok, detail in checks:
    print("%-4s %s: %s" % ("ok" if ok else "FAIL", name, detail))
    failed += 0 if ok else 1
sys.exit(1 if failed else 0)
PY
  cleanup
}

failures=0
for variant in $variants; do
  run_variant "$variant"
done
exit $((failures > 0 ? 1 : 0))
