#!/usr/bin/env bash
# The reader window's memory with a big home: 1,000 channels in 10 folders (imported from an
# outline list) and 60,000 items (60 a channel, written straight into the store, descriptions
# of about 600 bytes). Starts the window (offscreen, or under xvfb-run with
# TW_MEMORY_DISPLAY=xvfb), waits ten seconds and prints the main process's resident memory
# (VmRSS and PSS) beside the 150 MB goal, where that memory is (anonymous, shared with the X
# server, files; of the files the web engine's library, the OpenGL libraries and the store),
# and the sum over the web engine's processes (the window's child processes).
# TW_MEMORY_CHANNELS and TW_MEMORY_ITEMS (a channel) change the home's size for comparison
# (a tiny home: 10 and 5). The web engine runs with --disable-gpu unless
# QTWEBENGINE_CHROMIUM_FLAGS says otherwise (QTWEBENGINE_CHROMIUM_FLAGS=" " leaves its GPU
# use on, as on a desktop). Not run in CI.
# Builds tidewire and tidewire-cli in Release first, unless TW_BENCH_BIN_DIR names a folder
# holding built ones.
# Usage: bench/window_memory.sh [runs, default 3] [seconds to wait, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
wait_s="${2:-10}"
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
if [[ "${TW_MEMORY_DISPLAY:-offscreen}" == xvfb ]] && ! command -v xvfb-run >/dev/null; then
  echo "TW_MEMORY_DISPLAY=xvfb needs xvfb-run: sudo apt-get install xvfb" >&2
  exit 1
fi
if [[ -n "${TW_BENCH_BIN_DIR:-}" ]]; then
  bin="$(realpath "$TW_BENCH_BIN_DIR")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_BENCH=ON \
    -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire tidewire-cli >/dev/null
  bin="$PWD/$build_dir/bin"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tw-window-memory-XXXXXX")"
pid=""
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Private per-user folders: the run touches nothing of the user's and keeps secrets in memory.
mkdir -p "$work"/{home,data,config,runtime}
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" TIDEWIRE_SECRET_STORE=memory
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export QTWEBENGINE_DISABLE_SANDBOX=1
reader="$work/reader/"
export TIDEWIRE_HOME="$reader"

make_home() {
  rm -rf "$reader"
  mkdir -p "$reader"
  # No first-start steps, version check or update at start (as the window benchmarks have it).
  printf '[System]\nEnterTime=40000\nStartCheckVerison=0\n' >"$reader/Tidewire.ini"
  # The folders and channels through an outline list (no feed is fetched), the items
  # straight into the store.
  python3 - "$work/channels.opml" "${TW_MEMORY_CHANNELS:-1000}" <<'PY'
import sys
folders, channels = 10, int(sys.argv[2])
with open(sys.argv[1], "w") as out:
    out.write('<?xml version="1.0"?>\n<opml version="1.0"><head><title>bench</title></head><body>\n')
    for f in range(folders):
        out.write('<outline text="Folder %d">\n' % f)
        for c in range(f, channels, folders):
            out.write('<outline text="Channel number %d" type="rss" '
                      'xmlUrl="http://127.0.0.1:9/feed/%d.xml"/>\n' % (c, c))
        out.write('</outline>\n')
    out.write('</body></opml>\n')
PY
  "$bin/tidewire-cli" --home "$reader" import "$work/channels.opml" >/dev/null
  python3 - "$reader/Data/NewsChannel.db" "${TW_MEMORY_ITEMS:-60}" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
per_channel = int(sys.argv[2])
db.execute("update Channel set autoupdate=0, downtime=40000")
channels = [row[0] for row in db.execute("select Channel_id from Channel where kind=14 "
                                         "order by Channel_id")]
description = ("<p>" + "A paragraph of an item's text, as feeds send it. " * 12 + "</p>")
rows = []
item = 0
for c in channels:
    for i in range(per_channel):
        item += 1
        rows.append((item, c, "Y" if item % 3 == 0 else "N", "N",
                     "Item %d of channel %d: a title of typical length" % (i, c),
                     "https://example.org/%d/items/%d.html" % (c, item), "Category %d" % (item % 17),
                     "Author %d" % (item % 101), description, 46000.0 + item / 1440.0, 46100.0))
db.executemany("insert into News(New_id,Channel_id,ifread,mark,title,link,category,author,"
               "description,pubtime,downtime) values(?,?,?,?,?,?,?,?,?,?,?)", rows)
db.commit()
PY
}

# Resident memory of a process in kB: VmRSS and PSS (0 when gone).
rss_kb() { awk '/^VmRSS:/ {print $2; exit}' "/proc/$1/status" 2>/dev/null || echo 0; }
pss_kb() { awk '/^Pss:/ {print $2; exit}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# Every process below `$1` (children, their children, ...).
descendants() {
  local children
  children="$(cat /proc/"$1"/task/*/children 2>/dev/null || true)"
  for child in $children; do
    echo "$child"
    descendants "$child"
  done
}
# Where the main process's resident memory is, in kB: anonymous (heap and other private
# memory), shared (window images shared with the X server), files (libraries, the store if
# mapped), and of the files the web engine's library, the OpenGL stack's libraries (Mesa's
# drivers and LLVM: a software OpenGL under xvfb) and the store.
breakdown_kb() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : ""; next }
    /^Rss:/ {
      if (name == "" || name ~ /^\[/) anon += $2
      else if (name ~ /^\/(SYSV|memfd:)/) shared += $2
      else files += $2
      if (name ~ /libQt6WebEngineCore/) engine += $2
      if (name ~ /(_dri\.so|libLLVM|libGLX|libGL\.|libEGL|libglapi|libgallium)/) gl += $2
      if (name ~ /NewsChannel\.db/) store += $2
    }
    END { printf "%d %d %d %d %d %d\n", anon, shared, files, engine, gl, store }
  ' "/proc/$1/smaps" 2>/dev/null || echo "0 0 0 0 0 0"
}
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }

echo "window memory with ${TW_MEMORY_CHANNELS:-1000} channels of ${TW_MEMORY_ITEMS:-60} items," \
  "$wait_s s after start (${TW_MEMORY_DISPLAY:-offscreen})"
for run in $(seq 1 "$runs"); do
  make_home
  echo "run $run (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  if [[ "${TW_MEMORY_DISPLAY:-offscreen}" == xvfb ]]; then
    xvfb-run -a -s "-screen 0 1280x900x24" "$bin/tidewire" >"$work/window.log" 2>&1 &
    launcher=$!
    # The window is xvfb-run's grandchild: wait for it, then measure it.
    for _ in $(seq 1 100); do
      pid="$(pgrep -P "$(pgrep -P "$launcher" -n || echo 0)" -n -x tidewire || true)"
      [[ -z "$pid" ]] && pid="$(pgrep -P "$launcher" -n -x tidewire || true)"
      [[ -n "$pid" ]] && break
      sleep 0.1
    done
  else
    QT_QPA_PLATFORM=offscreen "$bin/tidewire" >"$work/window.log" 2>&1 &
    pid=$!
  fi
  sleep "$wait_s"
  if [[ -z "$pid" ]] || ! kill -0 "$pid" 2>/dev/null; then
    echo "the window did not start or has ended:"; tail -5 "$work/window.log"; exit 1
  fi
  main_rss="$(rss_kb "$pid")"
  main_pss="$(pss_kb "$pid")"
  read -r anon_kb shared_kb files_kb engine_lib_kb gl_kb store_kb <<<"$(breakdown_kb "$pid")"
  engine_rss=0; engine_pss=0; engines=0
  for child in $(descendants "$pid"); do
    engine_rss=$((engine_rss + $(rss_kb "$child")))
    engine_pss=$((engine_pss + $(pss_kb "$child")))
    engines=$((engines + 1))
  done
  verdict=""
  (( main_rss < 150 * 1024 )) || verdict="   NOT MET"
  printf '%-36s RSS %7s MB  PSS %7s MB   goal < 150 MB (RSS)%s\n' "main process" \
    "$(mb "$main_rss")" "$(mb "$main_pss")" "$verdict"
  printf '  %-34s anonymous %s MB, shared %s MB, files %s MB (web engine library %s MB, OpenGL libraries %s MB, store %s MB)\n' \
    "of the main process's RSS:" "$(mb "$anon_kb")" "$(mb "$shared_kb")" "$(mb "$files_kb")" "$(mb "$engine_lib_kb")" \
    "$(mb "$gl_kb")" "$(mb "$store_kb")"
  printf '%-36s RSS %7s MB  PSS %7s MB   (sum over %d processes)\n' "web engine processes" \
    "$(mb "$engine_rss")" "$(mb "$engine_pss")" "$engines"
  # The page view starts three web engine processes; fewer means the window was still
  # starting (a busy machine) and the figures do not compare with a started window's.
  if (( engines < 3 )); then
    echo "  (the window had not finished starting: $engines web engine processes; figures not comparable, wait longer)"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n "${launcher:-}" ]] && { wait "$launcher" 2>/dev/null || true; launcher=""; }
  pid=""
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
