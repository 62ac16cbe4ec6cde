#!/usr/bin/env python3
"""Loopback feed server whose feeds change from one update cycle to the next (soak runs).

    soakserve.py --count N --port P --seed S [--window W] [--max-seconds S]
                 [--hang-seconds H] [--fail-share F] [--new-share F] [--edit-share F]

Serves the N feeds of genfeeds.py (same seed, same formats and codecs), each cut to its W
newest items (default 30), from memory on 127.0.0.1 only, with ETag and Last-Modified and
304 answers to conditional requests, keep-alive.

GET /__cycle?n=C moves the feeds to cycle C (C = 1, 2, ... in order) and answers JSON:
  - about --new-share of the feeds get 1-5 new items on top (unique titles, dated after
    every earlier one); the oldest items leave the feed so it keeps its length;
  - about --edit-share get one or two of their items edited (description changed, title
    kept: the same item, not a new one);
  - about --fail-share start failing for 1-3 cycles: three in four answer 500, the others
    hold the request for --hang-seconds (longer than the client's time limit) and then close
    the connection; a failing feed then recovers;
  - "expected_new" is how many items a client fetching every feed now stores as new: the new
    titles in every feed that answers, counted against what that feed listed when it last
    answered (a feed that failed brings its missed items when it recovers, as long as they
    are still listed). "failing" is how many feeds fail in this cycle.
Cycle 0 (the start) has no failures; its items are the first fill.
GET /__urls lists the feed addresses, one a line. The server exits with status 0 on SIGTERM
or SIGINT, or after --max-seconds.
"""
import argparse
import datetime as dt
import email.utils
import hashlib
import json
import os
import random
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genfeeds  # noqa: E402

HOST = "127.0.0.1"          # fixed on purpose: no option to listen elsewhere
TYPES = {"rss": "application/rss+xml", "atom": "application/atom+xml",
         "rdf": "application/rdf+xml"}


class Feed:
    """One feed: its generator context, current items, rendered bytes and failure state."""

    def __init__(self, seed, index, base, window):
        self.ctx, items, meta = genfeeds.feed_parts(seed, index, base)
        self.items = items[:window]
        self.path = "/" + meta["path"]
        self.url = meta["url"]
        self.fail_kind = None      # None, "500" or "hang"
        self.fail_left = 0
        self.delivered = {it["title"] for it in self.items}   # as of its last answer
        self.render()

    def render(self):
        self.ctx["rng"] = random.Random(self.url)   # markup choices stable between renders
        self.body = genfeeds.render_feed(self.ctx, self.items)
        self.etag = '"%s"' % hashlib.sha1(self.body).hexdigest()[:20]
        self.mtime = int(time.time())
        self.last_modified = email.utils.formatdate(self.mtime, usegmt=True)
        self.ctype = "%s; charset=%s" % (TYPES[self.ctx["fmt"]], self.ctx["declared"])


class Soak:
    def __init__(self, args):
        self.args = args
        base = "http://%s:%d/" % (HOST, args.port)
        self.feeds = [Feed(args.seed, i, base, args.window) for i in range(args.count)]
        self.by_path = {f.path: f for f in self.feeds}
        self.cycle = 0
        self.lock = threading.Lock()
        # New items are dated from here on, one minute per cycle: later than every earlier
        # item and never in the future.
        self.epoch = dt.datetime.now(dt.timezone.utc) - dt.timedelta(days=2)

    def new_item(self, feed, rng, cycle, k):
        ctx, text = feed.ctx, feed.ctx["text"]
        when = self.epoch + dt.timedelta(minutes=cycle, seconds=k)
        iid = 100000 + cycle * 10 + k
        title = "%s (%d.%d.%s)" % (text.title(), cycle, k, feed.path.rsplit("/", 1)[1])
        link = "%s%04d/%02d/soak-%d.html" % (ctx["site"], when.year, when.month, iid)
        # Sized as the generator sizes every description, so the items retention keeps
        # take as much room as those it removes.
        target = int(rng.triangular(genfeeds.MIN_DESC, genfeeds.MAX_DESC, 1200))
        desc = genfeeds.html_description(rng, text, target, ctx["base"], ctx["fid"], iid)
        return {"title": title, "link": link, "guid": "%s?p=%d" % (ctx["site"], iid),
                "date": genfeeds.fmt_date(when, ctx["style"], ctx["offset"], ctx["pad_day"]),
                "desc": desc, "author": rng.choice(ctx["authors"]), "cats": [],
                "enclosure": None, "iid": iid}

    def advance(self, cycle):
        a = self.args
        with self.lock:
            if cycle != self.cycle + 1:
                return {"error": "cycle %d follows %d" % (cycle, self.cycle)}
            self.cycle = cycle
            rng = random.Random("%s/soak/%d" % (a.seed, cycle))
            added = edited = 0
            for feed in self.feeds:
                changed = False
                if rng.random() < a.new_share:
                    fresh = [self.new_item(feed, rng, cycle, k) for k in range(rng.randint(1, 5))]
                    fresh.reverse()                       # newest first, as feeds list them
                    keep = len(feed.items)
                    feed.items = (fresh + feed.items)[:keep]
                    added += len(fresh)
                    changed = True
                if rng.random() < a.edit_share and feed.items:
                    for it in rng.sample(feed.items, min(len(feed.items), rng.randint(1, 2))):
                        it["desc"] = "<p>Edited in cycle %d.</p>%s" % (cycle, it["desc"])
                        edited += 1
                    changed = True
                if changed:
                    feed.render()
                if feed.fail_left > 0:
                    feed.fail_left -= 1
                    if feed.fail_left == 0:
                        feed.fail_kind = None
                elif rng.random() < a.fail_share:
                    feed.fail_kind = "500" if rng.random() < 0.75 else "hang"
                    feed.fail_left = rng.randint(1, 3)
            expected = failing = 0
            for feed in self.feeds:
                if feed.fail_kind:
                    failing += 1
                    continue
                titles = {it["title"] for it in feed.items}
                expected += len(titles - feed.delivered)
                feed.delivered = titles
            return {"cycle": cycle, "expected_new": expected, "failing": failing,
                    "added": added, "edited": edited}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    timeout = 30

    def log_message(self, fmt, *args):
        pass

    def small(self, code, body, ctype="text/plain; charset=utf-8", close=False):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        soak = self.server.soak
        split = urllib.parse.urlsplit(self.path)
        if split.path == "/__cycle":
            query = urllib.parse.parse_qs(split.query)
            result = soak.advance(int(query.get("n", ["0"])[0]))
            self.small(400 if "error" in result else 200, json.dumps(result).encode(),
                       "application/json")
            return
        if split.path == "/__urls":
            self.small(200, "".join(f.url + "\n" for f in soak.feeds).encode())
            return
        feed = soak.by_path.get(split.path)
        if feed is None:
            self.small(404, b"not found\n")
            return
        with soak.lock:
            kind, body, etag = feed.fail_kind, feed.body, feed.etag
            last_modified, ctype = feed.last_modified, feed.ctype
        if kind == "500":
            self.small(500, b"server error\n", close=True)
            return
        if kind == "hang":
            time.sleep(soak.args.hang_seconds)
            self.close_connection = True
            return
        inm = self.headers.get("If-None-Match")
        if inm is not None and etag in [t.strip().removeprefix("W/") for t in inm.split(",")]:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", last_modified)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", last_modified)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--seed", default="20261213")
    ap.add_argument("--window", type=int, default=30, help="items a feed lists at most")
    ap.add_argument("--max-seconds", type=float, default=7200.0)
    ap.add_argument("--hang-seconds", type=float, default=5.0)
    ap.add_argument("--fail-share", type=float, default=0.03)
    ap.add_argument("--new-share", type=float, default=0.3)
    ap.add_argument("--edit-share", type=float, default=0.05)
    args = ap.parse_args(argv)
    if not 1 <= args.count <= 100000 or args.window < 1:
        ap.error("--count must be 1..100000 and --window at least 1")
    soak = Soak(args)
    server = Server((HOST, args.port), Handler)
    server.soak = soak
    print("soakserve: %d feeds on http://%s:%d/" % (args.count, HOST, server.server_address[1]),
          flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    stop.wait(args.max_seconds)
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
