#!/usr/bin/env bash
# Rules on stored news: `tidewire-cli rule run --all` with the 20 rules of bench/rules_set.sh
# (5 regular expressions; about one item in a hundred matches) over a store of N items (default 100,000) in 100 channels, each item
# with a title, an address, an author, a category and an HTML description of a few hundred
# bytes. The first run sets the marks the rules ask for; the second finds them set (the
# matching alone). Each prints wall time, CPU time and peak memory (/usr/bin/time -v).
# Builds tidewire-cli in Release first, unless TW_BENCH_CLI names a built one.
# Usage: bench/rules.sh [item count]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-100000}"
build_dir="${TW_BENCH_BUILD_DIR:-build/bench}"
if [[ -n "${TW_BENCH_CLI:-}" ]]; then
  cli="$(realpath "$TW_BENCH_CLI")"
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target tidewire-cli >/dev/null
  cli="$PWD/$build_dir/bin/tidewire-cli"
fi
source bench/rules_set.sh

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home/"
add_bench_rules "$cli" "$home"
python3 - "$home/Data" "$count" <<'PY'
import glob, random, sqlite3, sys
store = glob.glob(sys.argv[1] + "/*.db")[0]
count = int(sys.argv[2])
random.seed(7)
# Ordinary words; about one item in a hundred carries a word some rule looks for.
words = ("market weekly report science update review interview city council storm league "
         "final study budget season museum river school").split()
triggers = ["sponsored:", "outage", "crypto", "[ad]", "webinar", "discount", "released"]
db = sqlite3.connect(store)
db.executemany("insert into Channel(Channel_id,Group_id,title,link,kind,line_no) values(?,0,?,?,14,?)",
               [(c, f"Channel {c}", f"http://feeds.example/{c}.xml", c) for c in range(1, 101)])
def item(i):
    title = " ".join(random.choice(words) for _ in range(6)).capitalize() + f" {i}"
    if i % 100 == 0:
        title = random.choice(triggers) + " " + title
    body = "<p>" + " ".join(random.choice(words) for _ in range(40)) + f"</p><p>item {i}</p>"
    return (1 + i % 100, title, f"https://site{i % 37}.example.com/story/{i}", "Writer",
            random.choice(("News", "Science", "Sport")), body, 46000 - i / 1000, 46000)
db.executemany("insert into News(Channel_id,ifread,mark,title,link,author,category,description,"
               "pubtime,downtime,watches) values(?,'N','N',?,?,?,?,?,?,?,'')",
               (item(i) for i in range(count)))
db.commit()
PY
report() {
  local label="$1" timefile="$2"
  printf '%-22s wall %8s  cpu %6.2f s  peak %6.1f MiB  | %s\n' "$label" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$timefile")" \
    "$(echo "$(sed -n 's/.*User time (seconds): //p' "$timefile") + $(sed -n 's/.*System time (seconds): //p' "$timefile")" | bc)" \
    "$(echo "scale=1; $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timefile") / 1024" | bc)" \
    "$(head -1 "$work/out.txt")"
}
echo "tidewire-cli rule run --all, 20 rules, $count items"
for label in "first run" "marks already set"; do
  /usr/bin/time -v "$cli" --home "$home" rule run --all >"$work/out.txt" 2>"$work/time.txt"
  report "$label" "$work/time.txt"
done
