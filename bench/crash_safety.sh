#!/usr/bin/env bash
# Crash-safety run of the update path (not run by CI): generated feeds served on 127.0.0.1,
# subscribed in a fresh home folder, then `tidewire-cli update --all` killed with SIGKILL at
# a random moment, again and again. Before each round part of the feeds change (new item
# titles), so every run has items to store. After each kill it checks
#   - PRAGMA integrity_check of the store,
#   - that no channel records the text length or the validators of a feed version whose
#     items it does not all hold (such a channel would never fetch the missing items),
# and that the next update, left to finish, completes (exit status 0) with every channel
# holding the items of the version it recorded.
# Prints one line per round and a summary; exits 1 when any check failed or fewer kills
# than asked landed within a run.
#
# Usage: bench/crash_safety.sh [feed count, default 300] [kills, default 20]
# TW_CLI names a built tidewire-cli to use; otherwise one is built in Release first.
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-300}"
kills="${2:-20}"
feedgen_dir="${TW_FEEDGEN_DIR:-bench/feedgen}"
if [[ -n "${TW_CLI:-}" ]]; then
  cli="$(realpath "$TW_CLI")"
else
  build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire-cli >/dev/null
  cli="$PWD/$build_dir/bin/tidewire-cli"
fi

work="$(mktemp -d)"
server_pid=""
update_pid=""
cleanup() {
  if [[ -n "$update_pid" ]]; then kill -9 "$update_pid" 2>/dev/null || true; fi
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source bench/local_feeds.sh
serve_generated_feeds "$count" 7200
# No retention limit that matters: every version's items stay.
subscribe_generated_feeds "$cli" 100000

# Changes a share of the served feeds: every title gets the round's mark, so the items are
# new to the store (a new file: new length, new ETag).
mutate() {
  python3 - "$work/gen/feeds" "$1" <<'PY'
import os, random, re, sys
folder, round_no = sys.argv[1], int(sys.argv[2])
rng = random.Random(round_no)
names = sorted(os.listdir(folder))
for name in rng.sample(names, max(1, len(names) * 3 // 10)):
    path = os.path.join(folder, name)
    body = open(path, "rb").read()
    # Inside a CDATA section when there is one: text after it is not part of the title. The
    # mark grows with the round, so the text's length changes too (a feed of the same length
    # counts as unchanged).
    mark = b" r%d" % round_no + b"+" * round_no
    body = re.sub(rb"( r\d+\+*)?(\]\]>)?</title>", mark + rb"\2</title>", body)
    open(path, "wb").write(body)
PY
}

# The checks on the store after a run; prints "integrity checked-channels bad-channels" and
# lists the bad ones on stderr. A channel is checked when the text length or the ETag it
# recorded is that of the file served now; it is bad when it lacks an item of that file.
check() {
  python3 - "$home" "$work/gen" "$port" <<'PY'
import hashlib, html, os, re, sqlite3, sys, xml.etree.ElementTree as ET
home, gen, port = sys.argv[1], sys.argv[2], sys.argv[3]
db = sqlite3.connect(os.path.join(home, "Data/NewsChannel.db"))
integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
validators = {}
state = os.path.join(home, "Data/lib/FetchState.lib")
if os.path.exists(state):
    for line in open(state, encoding="utf-8", errors="replace"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 4 and fields[0].isdigit():
            validators[int(fields[0])] = (fields[1], fields[3])
prefix = "http://127.0.0.1:%s/" % port

def norm(text):
    # As the reader shows a title: entities of HTML titles decoded, tags dropped.
    text = re.sub(r"<[^>]*>", "", html.unescape(text.replace("#1$;", "%")))
    return " ".join(text.split()).casefold()

def feed_titles(body):
    declared = re.search(rb'encoding=["\']([A-Za-z0-9_-]+)', body[:200])
    codec = declared.group(1).decode() if declared else "utf-8"
    text = body.decode(codec, errors="replace")
    root = ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text.lstrip("\ufeff")))
    titles = []
    for element in root.iter():
        if element.tag.split("}")[-1] in ("item", "entry"):
            for child in element:
                if child.tag.split("}")[-1] == "title":
                    title = "".join(child.itertext()).strip()
                    if title:
                        titles.append(title)
    return text, titles

checked = bad = 0
for channel_id, link, content in db.execute("select Channel_id, link, content from Channel"):
    if not link.startswith(prefix):
        continue
    path = os.path.join(gen, link[len(prefix):])
    body = open(path, "rb").read()
    etag = '"%s"' % hashlib.sha1(body).hexdigest()[:20]
    text, titles = feed_titles(body)
    length = len(text.encode("utf-16-le")) // 2
    recorded = validators.get(channel_id)
    if content != length and not (recorded and recorded[1] == etag):
        continue
    checked += 1
    held = {norm(t) for (t,) in db.execute("select title from News where Channel_id=?", (channel_id,))}
    # The reader cuts a title at 255 characters once its tags are dropped (older stores hold
    # the raw title cut first); any of the forms counts as held.
    def forms(t):
        plain = re.sub(r"<[^>]*>", "", html.unescape(t)).strip()
        return {norm(t), norm(t[:255]), norm(plain[:255])}
    missing = [t for t in titles if not (forms(t) & held)]
    if missing:
        bad += 1
        print("channel %d <%s>: %d of %d items missing, e.g. %r" %
              (channel_id, link, len(missing), len(titles), missing[0]), file=sys.stderr)
print(integrity, checked, bad)
PY
}

run_to_end() {
  "$cli" --home "$home" update --all >"$work/out.txt" 2>"$work/err.txt"
}

echo "tidewire-cli update --all, $count feeds on 127.0.0.1:$port, $kills kills"
start=$(date +%s.%N)
run_to_end
full=$(echo "$(date +%s.%N) - $start" | bc)
read -r integrity checked bad < <(check 2>"$work/bad.txt")
printf 'first full update: %.1f s, %s | integrity %s, %d channels checked, %d bad\n' "$full" \
  "$(head -1 "$work/out.txt")" "$integrity" "$checked" "$bad"

failures=0
total_checked=0
landed=0
rounds=0
ended=0
# Kill moments are drawn from [0.05 s, span]; span starts at a third of the first run (a
# round stores about a third of the feeds anew) and shrinks whenever a run ended before its
# kill, so that the kills land within runs. At most three rounds per kill.
span=$(echo "scale=2; 0.3 * $full" | bc)
RANDOM=20261213
while (( landed < kills && rounds < 3 * kills )); do
  rounds=$((rounds + 1))
  mutate "$rounds"
  delay=$(echo "scale=2; 0.05 + $((RANDOM % 1000)) * $span / 1000" | bc | sed 's/^\./0./')
  "$cli" --home "$home" update --all >/dev/null 2>&1 &
  update_pid=$!
  sleep "$delay"
  if kill -9 "$update_pid" 2>/dev/null; then
    landed=$((landed + 1))
    killed="kill $landed after ${delay}s"
  else
    ended=$((ended + 1))
    killed="ended before ${delay}s"
    span=$(echo "scale=2; $span * 0.7" | bc | sed 's/^\./0./')
  fi
  wait "$update_pid" 2>/dev/null || true
  update_pid=""
  read -r integrity checked bad < <(check 2>>"$work/bad.txt")
  status=0
  run_to_end || status=$?
  read -r integrity2 checked2 bad2 < <(check 2>>"$work/bad.txt")
  total_checked=$((total_checked + checked))
  verdict=ok
  if [[ "$integrity" != ok || "$bad" != 0 || "$status" != 0 || "$integrity2" != ok || "$bad2" != 0 ]]; then
    verdict=FAILED
    failures=$((failures + 1))
  fi
  printf 'round %2d: %-24s integrity %s, %3d channels checked, %d bad | next update: status %d, %s, %d bad | %s\n' \
    "$rounds" "$killed" "$integrity" "$checked" "$bad" "$status" "$(head -1 "$work/out.txt")" "$bad2" "$verdict"
done
news=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from News').fetchone()[0])" "$home/Data/NewsChannel.db")
echo "summary: $landed kills in $rounds rounds ($ended runs ended before their kill), $failures failed rounds, $total_checked channel checks, $news items stored"
if [[ -s "$work/bad.txt" ]]; then
  echo "bad channels:"
  head -20 "$work/bad.txt"
fi
[[ "$failures" == 0 && "$landed" == "$kills" ]]
