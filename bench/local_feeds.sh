# Sourced by the end-to-end benchmark scripts: generated feeds served on 127.0.0.1 and
# subscribed in a fresh home folder. Expects `work` (a temporary folder) and `feedgen_dir`
# (where genfeeds.py and serve.py are); sets `port`, `server_pid` and `home`. The caller's
# EXIT trap ends the server (kill "$server_pid").

# serve_generated_feeds COUNT MAX_SECONDS
# With TW_BENCH_FEEDS_CACHE set, the feeds generated for a count are kept in that folder
# (COUNT/ and COUNT.port, the port their addresses name) and served from there next time:
# generating 10,000 feeds takes minutes.
serve_generated_feeds() {
  local count="$1" max_seconds="$2" cache="${TW_BENCH_FEEDS_CACHE:-}"
  if [[ -n "$cache" && -f "$cache/$count.port" && -f "$cache/$count/urls.txt" ]]; then
    port="$(cat "$cache/$count.port")"
    ln -s "$(realpath "$cache/$count")" "$work/gen"
  else
    port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
    python3 "$feedgen_dir/genfeeds.py" --count "$count" --out "$work/gen" --seed 20261213 \
      --base-url "http://127.0.0.1:$port/" >/dev/null
    if [[ -n "$cache" ]]; then
      mkdir -p "$cache" && rm -rf "${cache:?}/$count" && cp -a "$work/gen" "$cache/$count"
      echo "$port" >"$cache/$count.port"
    fi
  fi
  python3 "$feedgen_dir/serve.py" --dir "$work/gen" --port "$port" --max-seconds "$max_seconds" \
    >"$work/serve.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
    sleep 0.1
  done
}

# subscribe_generated_feeds CLI MAX_NEWS: the first feed through `add` (which also makes the
# store), the rest written straight into the store the same way, to keep the set-up short.
# Sets [System] MaxPerHost=0 (no per-host limit) in the home's settings.
subscribe_generated_feeds() {
  local cli="$1" max_news="$2"
  home="$work/home/"
  export TIDEWIRE_SECRET_STORE=memory
  "$cli" --home "$home" add "$(head -1 "$work/gen/urls.txt")" >/dev/null
  # Every feed comes from the one local host: without the per-host limit (and its pause) the
  # figures measure the program, and stay comparable with earlier ones.
  "$cli" --home "$home" config set System MaxPerHost 0 >/dev/null
  python3 - "$home/Data/NewsChannel.db" "$work/gen/urls.txt" "$max_news" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
urls = [u.strip() for u in open(sys.argv[2]) if u.strip()][1:]
max_news = int(sys.argv[3])
first = db.execute("select max(Channel_id) from Channel").fetchone()[0] or 1
db.execute("update Channel set maxNews=?", (max_news,))
db.executemany(
    "insert into Channel(Channel_id,Group_ID,title,link,autoupdate,maxNews,Interval,downtime,"
    "description,kind,line_no) values(?,0,?,?,1,?,120,0,'',14,?)",
    [(first + i + 1, "Feed %d" % (i + 2), u, max_news, i + 2) for i, u in enumerate(urls)])
db.commit()
PY
}
