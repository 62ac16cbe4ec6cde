#!/usr/bin/env python3
"""Deterministic generator of realistic news feeds for the update benchmark.

    genfeeds.py --count N --out DIR --seed S [--base-url URL]

Writes into DIR:
  feeds/NNNN.rss|.atom|.rdf   the feeds (about 70% RSS 2.0, 20% Atom 1.0, 10% RSS 1.0)
  subscriptions.opml          all feeds, nested in outline groups
  urls.txt                    one feed URL per line
  manifest.json               per feed: format, encoding, item count, and the
                              UTF-8 sizes of every item's fields (the store floor
                              inserts rows of exactly these sizes)

The same (seed, index, base URL) always gives the same bytes for a feed, whatever
--count is, so a smaller set is a prefix of a larger one.  Every URL inside the
feeds (links, images, enclosures) lies under --base-url, so nothing a reader
might follow leaves the benchmark server.
"""
import argparse
import datetime as dt
import json
import os
import random
import sys
from xml.sax.saxutils import escape as _xml_escape

UTC = dt.timezone.utc
END = dt.datetime(2024, 5, 31, 12, 0, 0, tzinfo=UTC)   # newest possible item
MIN_DESC, MAX_DESC = 300, 4096                          # HTML size, UTF-8 bytes
MIN_ITEMS, MAX_ITEMS = 20, 100

# Formats in blocks of ten feeds: exactly 7 RSS 2.0, 2 Atom, 1 RSS 1.0 per block.
FORMAT_BLOCK = ["rss"] * 7 + ["atom"] * 2 + ["rdf"]
EXT = {"rss": "rss", "atom": "atom", "rdf": "rdf"}
# One feed in every block of twenty is not UTF-8 (5%), alternating the two codecs.
LEGACY_CODECS = [("gb2312", "GB2312", "zh"), ("iso-8859-1", "ISO-8859-1", "eu")]

EN_WORDS = (
    "the of and to in is for on with as by from at release update new open source "
    "project team server client database network security patch kernel driver "
    "browser desktop mobile cloud storage cache thread queue parser feed reader "
    "news report analysis market study review guide tutorial notes weekly daily "
    "build test bug fix performance memory speed faster slower better simple "
    "design user interface window widget library framework language compiler "
    "science research data model energy climate city policy economy health "
    "music film book travel food photo video game sport team season record "
    "launch announce explain compare measure improve deliver support migrate "
    "today tomorrow year month week history future open closed early late "
    "first second final major minor stable beta preview candidate legacy modern"
).split()
ZH_WORDS = (
    "开源 软件 发布 新版本 数据库 网络 安全 更新 技术 博客 新闻 中国 互联网 手机 "
    "浏览器 性能 测试 评测 教程 下载 用户 服务器 程序员 人工智能 云计算 操作系统 "
    "编程 代码 开发者 社区 市场 经济 科学 研究 报告 今天 明天 北京 上海 深圳 公司 "
    "产品 设计 体验 问题 解决 方案 分享 推荐 阅读 订阅 频道 文章 作者 评论 图片 "
    "视频 音乐 游戏 电影 周刊 汇总 本周 观察 笔记 生活 旅行 美食 读书 摄影 创业 "
    "投资 教育 健康 环境 天气 体育 足球 篮球"
).split()
ZH_PUNCT = ["，", "。", "：", "、", "！", "？"]
ZH_TRAD = "網路 軟體 資訊 開發 電腦 數據 應用 介面 伺服器 繁體".split()
JA_KO = "東京 ニュース 日本語 ブログ 한국어 뉴스 서울".split()
EU_WORDS = (
    "über Straße Müller größer Bücher Übersicht schön Grüße Käse Mädchen "
    "café élève déjà français Noël naïve théâtre être à où garçon "
    "Nachrichten Technik Sicherheit Bericht Wirtschaft Politik Kultur "
    "nouvelles sécurité économie réseau logiciel version mise à jour"
).split()
SYMBOLS = ["€", "©", "™", "–", "—", "…", "“", "”", "’", "®", "°"]

ADJ = "Daily Weekly Open Little Quiet Busy Northern Bright Plain Curious Modern Practical".split()
NOUN = "Notes Journal Dispatch Review Digest Bulletin Log Observer Chronicle Gazette Post Times".split()
TOPIC = "Linux Qt C++ Databases Security Science Markets Design Cooking Travel Photography Cycling".split()
ZH_FEED = ["技术博客", "新闻频道", "每日观察", "科技周刊", "程序员笔记", "开源中国", "读书笔记", "生活日记"]
EU_FEED = ["Nachrichten aus Köln", "Le Journal du Café", "Technik & Gesellschaft",
           "Les Échos du Réseau", "Grüße aus München", "Théâtre et Culture"]
AUTHORS_EN = ["Alice Smith", "Bob O'Neil", "Carol Díaz", "Dave \"DJ\" Jones", "Eve Zhang", "Frank Müller"]
AUTHORS_ZH = ["张三", "李四", "王五", "小明", "编辑部", "赵六"]
AUTHORS_EU = ["Jürgen Groß", "Amélie Dupré", "François Lefèvre", "Søren Kierk", "Zoë Martín"]
SHARED_TITLES = ["Weekly Links", "Open Thread", "本周新闻汇总", "Release Notes", "Links for Friday"]
GENERATORS = ["WordPress 6.4.3", "Hugo 0.121", "Jekyll", "Blogger", "Ghost 5.75",
              "Typecho 1.2", "Z-Blog", "MovableType 4.2"]

DOW = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MON = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# Date styles per format: (name, weight).  Each feed picks one style and keeps it,
# as real feeds do.
RSS_DATE_STYLES = [
    ("rfc822_gmt", 34), ("rfc822_+0800", 20), ("rfc822_offset", 18), ("rfc822_zone", 5),
    ("rfc822_nodow", 3), ("rfc822_yy", 2), ("rfc822_nosec", 2), ("dcdate_iso", 11),
    ("pubdate_iso", 5),
]
ATOM_DATE_STYLES = [("iso_z", 40), ("iso_+08:00", 25), ("iso_offset", 20), ("iso_frac_z", 10),
                    ("iso_+00:00", 5)]
RDF_DATE_STYLES = [("iso_+08:00", 35), ("iso_z", 30), ("iso_offset", 25), ("iso_nosec", 10)]
OFFSETS = [-300, -240, -420, 60, 120, 0, 330, 540]   # minutes east of UTC


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    x = rng.uniform(0, total)
    for name, w in pairs:
        x -= w
        if x <= 0:
            return name
    return pairs[-1][0]


# ---------------------------------------------------------------- dates

def fmt_date(when, style, rng_offset, pad=True):
    """Render an aware UTC datetime in one of the real-world styles."""
    def rfc822(t, zone, dow=True, yy=False, sec=True, pad=True):
        day = "%02d" % t.day if pad else str(t.day)
        year = "%02d" % (t.year % 100) if yy else str(t.year)
        clock = t.strftime("%H:%M:%S") if sec else t.strftime("%H:%M")
        s = "%s %s %s %s %s" % (day, MON[t.month - 1], year, clock, zone)
        return ("%s, %s" % (DOW[t.weekday()], s)) if dow else s

    def numeric_zone(minutes, colon):
        sign = "+" if minutes >= 0 else "-"
        h, m = divmod(abs(minutes), 60)
        return "%s%02d%s%02d" % (sign, h, ":" if colon else "", m)

    def local(minutes):
        return when.astimezone(dt.timezone(dt.timedelta(minutes=minutes)))

    if style == "rfc822_gmt":
        return rfc822(when, "GMT", pad=pad)
    if style == "rfc822_+0800":
        return rfc822(local(480), "+0800", pad=pad)
    if style == "rfc822_offset":
        return rfc822(local(rng_offset), numeric_zone(rng_offset, False), pad=pad)
    if style == "rfc822_zone":
        zones = {-300: "EST", -240: "EDT", -480: "PST", -420: "PDT"}
        minutes = sorted(zones)[rng_offset % 4]
        return rfc822(local(minutes), zones[minutes])
    if style == "rfc822_nodow":
        return rfc822(when, "+0000", dow=False)
    if style == "rfc822_yy":
        return rfc822(when, "GMT", yy=True)
    if style == "rfc822_nosec":
        return rfc822(when, "GMT", sec=False)
    if style in ("pubdate_iso", "iso_+08:00"):
        return local(480).strftime("%Y-%m-%dT%H:%M:%S") + "+08:00"
    if style == "iso_z":
        return when.strftime("%Y-%m-%dT%H:%M:%SZ")
    if style == "iso_frac_z":
        return when.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (when.microsecond // 1000)
    if style == "iso_+00:00":
        return when.strftime("%Y-%m-%dT%H:%M:%S") + "+00:00"
    if style in ("iso_offset", "dcdate_iso"):
        return local(rng_offset).strftime("%Y-%m-%dT%H:%M:%S") + numeric_zone(rng_offset, True)
    if style == "iso_nosec":
        return local(rng_offset).strftime("%Y-%m-%dT%H:%M") + numeric_zone(rng_offset, True)
    raise ValueError(style)


# ---------------------------------------------------------------- text

class Text:
    """Per-feed text source; `lang` is en, zh, mixed or eu."""

    def __init__(self, rng, lang):
        self.rng = rng
        self.lang = lang

    def words(self, n):
        r = self.rng
        if self.lang == "zh":
            out = []
            for _ in range(n):
                out.append(r.choice(ZH_WORDS))
                if r.random() < 0.25:
                    out.append(r.choice(ZH_PUNCT))
            return "".join(out)
        if self.lang == "eu":
            return " ".join(r.choice(EU_WORDS) if r.random() < 0.6 else r.choice(EN_WORDS)
                            for _ in range(n))
        ws = [r.choice(EN_WORDS) for _ in range(n)]
        if self.lang == "mixed":
            for _ in range(max(1, n // 6)):
                ws.insert(r.randrange(len(ws) + 1), r.choice(ZH_WORDS + ZH_TRAD + JA_KO))
        return " ".join(ws)

    def sentence(self):
        r = self.rng
        s = self.words(r.randint(6, 18))
        if self.lang == "zh":
            return s + "。"
        if r.random() < 0.15:
            s += " " + r.choice(SYMBOLS)
        return s[:1].upper() + s[1:] + "."

    def title(self):
        """A plain-text title (before any XML escaping)."""
        r = self.rng
        if self.lang == "zh":
            t = self.words(r.randint(2, 6))
            if r.random() < 0.4:
                t = "%s %d.%d %s" % (r.choice(["Qt", "Linux", "SQLite", "Firefox", "Python"]),
                                     r.randint(1, 9), r.randint(0, 20), t)
            if r.random() < 0.2:
                t = "【%s】%s" % (r.choice(ZH_WORDS), t)
            if r.random() < 0.15:
                t += "（%d%%）" % r.randint(1, 99)
            return t
        words = self.words(r.randint(3, 10)).split(" ")
        t = " ".join(w[:1].upper() + w[1:] for w in words)
        roll = r.random()
        if roll < 0.10:
            t = "Q&A: " + t
        elif roll < 0.18:
            t = t + " & " + r.choice(["More", "Friends", "Co.", "AT&T"])
        elif roll < 0.24:
            t = "\u201c%s\u201d \u2014 %s" % (t, r.choice(["Interview", "Review", "Notes"]))
        elif roll < 0.30:
            t = "%s <%s> %s" % (t, r.choice(["b", "beta", "stdin"]), r.choice(["Explained", "Tips"]))
        elif roll < 0.36:
            t = "%s\u2019s %s" % (r.choice(["Alice", "Bob", "Carol"]), t)
        elif roll < 0.40:
            t = "%s \"%s\" %s" % (t, r.choice(["quoted", "so-called"]), r.choice(["Fix", "Edition"]))
        if self.lang == "mixed" and r.random() < 0.5:
            t = "%s \uff5c %s" % (t, self.rng.choice(ZH_WORDS) + self.rng.choice(ZH_WORDS))
        return t


def xml_escape(s):
    return _xml_escape(s)


def xml_attr(s):
    return _xml_escape(s, {'"': "&quot;"})


class Fitter:
    """Makes text fit the feed's character encoding: characters the codec lacks
    become numeric character references, as real legacy-encoded feeds do."""

    def __init__(self, codec):
        self.codec = codec

    def __call__(self, s):
        if self.codec == "utf-8":
            return s
        return s.encode(self.codec, "xmlcharrefreplace").decode(self.codec)


def html_description(rng, text, target, base, fid, iid):
    """HTML fragment of `target` UTF-8 bytes (clamped to MIN_DESC..MAX_DESC)."""
    target = max(MIN_DESC, min(MAX_DESC, target))
    parts, size = [], 0

    def blen(s):
        return len(s.encode("utf-8"))

    def paragraph(limit):
        # <p>...</p> made of whole words, at most `limit` bytes
        body, words = "", text.sentence().split(" ") if text.lang != "zh" else list(text.sentence())
        sep = "" if text.lang == "zh" else " "
        for w in words:
            cand = (body + sep + w) if body else w
            if blen("<p>" + cand + "</p>") > limit:
                break
            body = cand
        return "<p>%s</p>" % body if body else ""

    kinds = ["p", "p", "p", "a", "img", "ul", "quote", "code", "ent", "br"]
    sep = "\n" if rng.random() < 0.5 else ""
    guard = 0
    while size < target and guard < 200:
        guard += 1
        k = rng.choice(kinds)
        if k == "p":
            frag = "<p>%s %s</p>" % (text.sentence(), text.sentence())
        elif k == "a":
            frag = '<p>%s <a href="%ssite/%s/ref-%d.html?from=feed&amp;id=%d">%s</a>. %s</p>' % (
                text.sentence(), base, fid, rng.randint(1, 999), iid, text.words(3), text.sentence())
        elif k == "img":
            frag = '<p><img src="%simg/%s/%d.jpg" alt="%s" width="640" height="360" /></p>' % (
                base, fid, rng.randint(1, 9999), xml_attr(text.words(2)))
        elif k == "ul":
            frag = "<ul>%s</ul>" % "".join("<li>%s</li>" % text.words(rng.randint(2, 6))
                                           for _ in range(rng.randint(2, 4)))
        elif k == "quote":
            frag = "<blockquote><em>%s</em></blockquote>" % text.sentence()
        elif k == "code":
            frag = "<pre><code>if (a &lt; b &amp;&amp; c &gt; 0) { return &quot;%s&quot;; }</code></pre>" % (
                rng.choice(["ok", "done", "\u5b8c\u6210"]))
        elif k == "ent":
            frag = "<p>%d&nbsp;&euro; &mdash; &copy; %d &laquo;%s&raquo; &#8220;%s&#8221;</p>" % (
                rng.randint(1, 500), rng.randint(1999, 2024), text.words(2), text.words(2))
        else:
            frag = "<p><strong>%s</strong><br/>%s</p>" % (text.words(3), text.sentence())
        room = MAX_DESC - size - (len(sep) if parts else 0)
        if blen(frag) > room or size + blen(frag) > target + 200:
            frag = paragraph(min(room, max(16, target - size + 40)))
            if not frag:
                break
        size += blen(frag) + (len(sep) if parts else 0)
        parts.append(frag)
    html = sep.join(parts)
    for _ in range(50):                # pathological short result
        if blen(html) >= MIN_DESC:
            break
        html += paragraph(MAX_DESC - blen(html))
    return html


# ---------------------------------------------------------------- feed model

def feed_plan(seed, index):
    """Format and codec for feed `index` (0-based); independent of the count."""
    block = list(FORMAT_BLOCK)
    random.Random("%s/format/%d" % (seed, index // 10)).shuffle(block)
    fmt = block[index % 10]
    legacy_pos = random.Random("%s/codec/%d" % (seed, index // 20)).randrange(20)
    codec = None
    if index % 20 == legacy_pos:
        codec = LEGACY_CODECS[(index // 20) % 2]
    return fmt, codec


def make_feed(seed, index, base):
    ctx, items, meta = feed_parts(seed, index, base)
    data = render_feed(ctx, items)
    meta = {
        "index": meta["index"], "path": meta["path"], "url": meta["url"],
        "format": meta["format"], "encoding": meta["encoding"], "lang": meta["lang"],
        "title": meta["title"], "items": len(items),
        "distinct_titles_ci": len({it["title"].lower() for it in items}),
        "bytes": len(data), "podcast": meta["podcast"], "date_style": meta["date_style"],
    }
    # UTF-8 bytes of: title, link, author, category, description, enclosure URL, date text
    meta["item_sizes"] = [[len(x.encode("utf-8")) for x in (
        it["title"], it["link"], it["author"], ",".join(it["cats"]), it["desc"],
        it["enclosure"][0] if it["enclosure"] else "", it["date"])] for it in items]
    return data, meta


def render_feed(ctx, items):
    """The feed's bytes for `items` (newest first), in its format and codec."""
    body = {"rss": render_rss, "atom": render_atom, "rdf": render_rdf}[ctx["fmt"]](ctx, items)
    return body.encode(ctx["codec"])       # strict: everything was fitted to the codec


def feed_parts(seed, index, base):
    """The feed's settings (ctx), its items and the fixed part of its manifest entry."""
    fmt, legacy = feed_plan(seed, index)
    rng = random.Random("%s/feed/%d" % (seed, index))
    if legacy:
        codec, declared, lang = legacy
    else:
        codec = "utf-8"
        declared = rng.choice(["UTF-8"] * 4 + ["utf-8"])
        lang = weighted(rng, [("en", 55), ("zh", 25), ("mixed", 15), ("eu", 5)])
    text = Text(rng, lang)
    fit = Fitter(codec)
    width = 4
    fid = "%0*d" % (width, index + 1)
    path = "feeds/%s.%s" % (fid, EXT[fmt])
    url = base + path
    site = "%ssite/%s/" % (base, fid)

    if lang == "zh":
        ftitle = "%s %s" % (rng.choice(ZH_FEED), rng.choice(ZH_WORDS))
        authors = AUTHORS_ZH
    elif lang == "eu":
        ftitle = rng.choice(EU_FEED)
        authors = AUTHORS_EU
    else:
        ftitle = rng.choice([
            "%s %s" % (rng.choice(ADJ), rng.choice(NOUN)),
            "%s's %s Blog" % (rng.choice(["Alice", "Bob", "Carol", "Dave"]), rng.choice(TOPIC)),
            "%s & %s %s" % (*rng.sample(TOPIC, 2), rng.choice(NOUN)),
        ])
        if lang == "mixed":
            ftitle += " \u00b7 " + rng.choice(ZH_FEED)
        authors = AUTHORS_EN
    fdesc = text.sentence()
    nitems = rng.randint(MIN_ITEMS, MAX_ITEMS)
    podcast = fmt == "rss" and rng.random() < 0.15
    cdata_mode = rng.choice(["cdata", "escaped", "mixed"])
    cdata_titles = fmt == "rss" and codec == "utf-8" and rng.random() < 0.2
    query_links = rng.random() < 0.2
    has_guid = rng.random() < 0.9
    dup_titles = rng.random() < 0.2
    style = weighted(rng, {"rss": RSS_DATE_STYLES, "atom": ATOM_DATE_STYLES,
                           "rdf": RDF_DATE_STYLES}[fmt])
    offset = rng.choice(OFFSETS)
    pad_day = rng.random() < 0.7
    newest = END - dt.timedelta(seconds=rng.randint(0, 30 * 86400))

    items, when = [], newest
    for k in range(nitems):
        iid = nitems - k
        title = text.title()
        if rng.random() < 0.02:
            title = rng.choice(SHARED_TITLES)              # shared across feeds
        elif dup_titles and k > 3 and rng.random() < 0.06:
            title = rng.choice(items)["title"]             # repeated within the feed
        if rng.random() < 0.004:
            title = (title + " ") * (1 + 300 // max(1, len(title)))   # over-long title
            title = title.strip()
        if query_links:
            link = "%sarticle.php?id=%d&lang=%s" % (site, 1000 + iid, lang)
        else:
            link = "%s%04d/%02d/post-%d.html" % (site, when.year, when.month, iid)
        target = int(rng.triangular(MIN_DESC, MAX_DESC, 1200))
        desc = html_description(rng, text, target, base, fid, iid)
        author = rng.choice(authors)
        cats = [text.words(1).strip(" ，。：、！？") or "misc" for _ in range(rng.randint(0, 3))]
        enclosure = None
        if podcast or (fmt == "rss" and rng.random() < 0.05):
            kind = ("audio/mpeg", "mp3") if podcast else ("image/jpeg", "jpg")
            enclosure = ("%smedia/%s/%d.%s" % (base, fid, iid, kind[1]),
                         rng.randint(20000, 90000000), kind[0])
        items.append({
            "title": title, "link": link, "guid": "%s?p=%d" % (site, 5000 + iid),
            "date": fmt_date(when, style, offset, pad_day), "desc": desc, "author": author,
            "cats": cats, "enclosure": enclosure, "iid": iid,
        })
        when -= dt.timedelta(seconds=rng.randint(600, 3 * 86400),
                             microseconds=rng.randint(0, 999) * 1000)

    ctx = dict(rng=rng, fit=fit, declared=declared, fmt=fmt, url=url, site=site,
               ftitle=ftitle, fdesc=fdesc, lang=lang, cdata_mode=cdata_mode,
               cdata_titles=cdata_titles, has_guid=has_guid, style=style, offset=offset,
               newest=newest, codec=codec, text=text, pad_day=pad_day, fid=fid, base=base,
               authors=authors, query_links=query_links, podcast=podcast)
    meta = {
        "index": index + 1, "path": path, "url": url, "format": fmt,
        "encoding": declared, "lang": lang, "title": ftitle,
        "podcast": podcast, "date_style": style,
    }
    return ctx, items, meta


def desc_element(ctx, tag, html, attrs=""):
    """Description either as CDATA or entity-escaped, per the feed's habit."""
    mode = ctx["cdata_mode"]
    if mode == "mixed":
        mode = ctx["rng"].choice(["cdata", "escaped"])
    html = ctx["fit"](html)
    if mode == "cdata":
        return "<%s%s><![CDATA[%s]]></%s>" % (tag, attrs, html, tag)
    return "<%s%s>%s</%s>" % (tag, attrs, xml_escape(html), tag)


def render_rss(ctx, items):
    f, rng = ctx["fit"], ctx["rng"]
    out = ['<?xml version="1.0" encoding="%s"?>' % ctx["declared"]]
    if rng.random() < 0.1:
        out.append('<?xml-stylesheet type="text/xsl" href="%sfeed.xsl"?>' % ctx["site"])
    out.append('<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" '
               'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">')
    out.append("<channel>")
    out.append("<title>%s</title>" % f(xml_escape(ctx["ftitle"])))
    out.append("<link>%s</link>" % xml_escape(ctx["site"]))
    out.append("<description>%s</description>" % f(xml_escape(ctx["fdesc"])))
    out.append('<atom:link href="%s" rel="self" type="application/rss+xml" />' % xml_attr(ctx["url"]))
    out.append("<language>%s</language>" % {"zh": "zh-cn", "eu": "de-de"}.get(ctx["lang"], "en-us"))
    out.append("<lastBuildDate>%s</lastBuildDate>" % fmt_date(ctx["newest"], "rfc822_gmt", 0))
    out.append("<generator>%s</generator>" % xml_escape(rng.choice(GENERATORS)))
    if rng.random() < 0.3:
        out.append("<ttl>%d</ttl>" % rng.choice([15, 30, 60, 120]))
    for it in items:
        x = ["<item>"]
        if ctx["cdata_titles"]:
            x.append("<title><![CDATA[%s]]></title>" % it["title"])
        else:
            x.append("<title>%s</title>" % f(xml_escape(it["title"])))
        x.append("<link>%s</link>" % xml_escape(it["link"]))
        if ctx["style"] == "dcdate_iso":
            x.append("<dc:date>%s</dc:date>" % it["date"])
        else:
            x.append("<pubDate>%s</pubDate>" % it["date"])
        if rng.random() < 0.7:
            x.append("<dc:creator><![CDATA[%s]]></dc:creator>" % f(it["author"])
                     if ctx["fit"].codec == "utf-8" else
                     "<dc:creator>%s</dc:creator>" % f(xml_escape(it["author"])))
        else:
            x.append("<author>editor@example.invalid (%s)</author>" % f(xml_escape(it["author"])))
        for c in it["cats"]:
            x.append("<category>%s</category>" % f(xml_escape(c)))
        if ctx["has_guid"]:
            x.append('<guid isPermaLink="false">%s</guid>' % xml_escape(it["guid"]))
        x.append(desc_element(ctx, "description", it["desc"]))
        if it["enclosure"]:
            e_url, e_len, e_type = it["enclosure"]
            if rng.random() < 0.9:
                x.append('<enclosure url="%s" length="%d" type="%s" />' % (xml_attr(e_url), e_len, e_type))
            else:
                x.append('<enclosure url="%s" length="%d" type="%s"></enclosure>' % (
                    xml_attr(e_url), e_len, e_type))
        x.append("</item>")
        out.append("\n".join(x))
    out.append("</channel>\n</rss>\n")
    return "\n".join(out)


def render_atom(ctx, items):
    f, rng = ctx["fit"], ctx["rng"]
    out = ['<?xml version="1.0" encoding="%s"?>' % ctx["declared"]]
    lang = {"zh": "zh-CN", "eu": "de"}.get(ctx["lang"], "en")
    out.append('<feed xmlns="http://www.w3.org/2005/Atom" xml:lang="%s">' % lang)
    out.append('<title type="text">%s</title>' % f(xml_escape(ctx["ftitle"])))
    out.append("<subtitle>%s</subtitle>" % f(xml_escape(ctx["fdesc"])))
    out.append('<link rel="alternate" type="text/html" href="%s" />' % xml_attr(ctx["site"]))
    out.append('<link rel="self" type="application/atom+xml" href="%s" />' % xml_attr(ctx["url"]))
    out.append("<id>%s</id>" % xml_escape(ctx["url"]))
    out.append("<updated>%s</updated>" % fmt_date(ctx["newest"], "iso_z", 0))
    out.append('<generator version="0.121">Hugo</generator>')
    for it in items:
        x = ["<entry>"]
        if rng.random() < 0.3:
            x.append('<title type="html">%s</title>' % f(xml_escape(xml_escape(it["title"]))))
        else:
            x.append("<title>%s</title>" % f(xml_escape(it["title"])))
        x.append('<link rel="alternate" type="text/html" href="%s" />' % xml_attr(it["link"]))
        if rng.random() < 0.2:
            x.append('<link rel="replies" type="text/html" href="%s#comments" />' % xml_attr(it["link"]))
        x.append("<id>tag:127.0.0.1,2024:%s</id>" % xml_escape(it["guid"]))
        x.append("<published>%s</published>" % it["date"])
        x.append("<updated>%s</updated>" % it["date"])
        x.append("<author><name>%s</name></author>" % f(xml_escape(it["author"])))
        for c in it["cats"]:
            x.append('<category term="%s" />' % f(xml_attr(c)))
        if rng.random() < 0.5:
            x.append(desc_element(ctx, "content", it["desc"], ' type="html"'))
        else:
            x.append(desc_element(ctx, "summary", it["desc"], ' type="html"'))
        x.append("</entry>")
        out.append("\n".join(x))
    out.append("</feed>\n")
    return "\n".join(out)


def render_rdf(ctx, items):
    f = ctx["fit"]
    out = ['<?xml version="1.0" encoding="%s"?>' % ctx["declared"]]
    out.append('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
               'xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">')
    out.append('<channel rdf:about="%s">' % xml_attr(ctx["url"]))
    out.append("<title>%s</title>" % f(xml_escape(ctx["ftitle"])))
    out.append("<link>%s</link>" % xml_escape(ctx["site"]))
    out.append("<description>%s</description>" % f(xml_escape(ctx["fdesc"])))
    out.append("<dc:date>%s</dc:date>" % fmt_date(ctx["newest"], "iso_z", 0))
    out.append("<items>\n<rdf:Seq>")
    for it in items:
        out.append('<rdf:li rdf:resource="%s" />' % xml_attr(it["link"]))
    out.append("</rdf:Seq>\n</items>\n</channel>")
    for it in items:
        x = ['<item rdf:about="%s">' % xml_attr(it["link"])]
        x.append("<title>%s</title>" % f(xml_escape(it["title"])))
        x.append("<link>%s</link>" % xml_escape(it["link"]))
        x.append(desc_element(ctx, "description", it["desc"]))
        x.append("<dc:creator>%s</dc:creator>" % f(xml_escape(it["author"])))
        for c in it["cats"]:
            x.append("<dc:subject>%s</dc:subject>" % f(xml_escape(c)))
        x.append("<dc:date>%s</dc:date>" % it["date"])
        x.append("</item>")
        out.append("\n".join(x))
    out.append("</rdf:RDF>\n")
    return "\n".join(out)


# ---------------------------------------------------------------- subscriptions

GROUPS = [
    ("Technology", [("Programming", None), ("Linux & Open Source", None)]),
    ("News \u65b0\u95fb", None),
    ("\u4e2d\u6587\u535a\u5ba2", None),
    ("Podcasts", None),
    ("Europe \u2013 Deutsch & Fran\u00e7ais", None),
]


def group_of(meta, rng):
    """Group path (list of outline titles) for one feed; [] = top level."""
    if rng.random() < 0.05:
        return []
    if meta["podcast"]:
        return ["Podcasts"]
    if meta["lang"] == "zh":
        return ["\u4e2d\u6587\u535a\u5ba2"]
    if meta["lang"] == "eu":
        return ["Europe \u2013 Deutsch & Fran\u00e7ais"]
    return rng.choice([["Technology", "Programming"], ["Technology", "Linux & Open Source"],
                       ["Technology"], ["News \u65b0\u95fb"]])


def write_opml(metas, seed, path):
    rng = random.Random("%s/opml" % seed)
    tree = {}          # title -> (subtree, feeds)
    top_feeds = []
    for meta in metas:
        g = group_of(meta, rng)
        if not g:
            top_feeds.append(meta)
            continue
        node = tree
        for depth, name in enumerate(g):
            sub, feeds = node.setdefault(name, ({}, []))
            if depth == len(g) - 1:
                feeds.append(meta)
            node = sub

    def feed_line(meta, ind):
        t = xml_attr(meta["title"])
        return '%s<outline type="rss" text="%s" title="%s" xmlUrl="%s" htmlUrl="%s"/>' % (
            ind, t, t, xml_attr(meta["url"]), xml_attr(meta["url"].rsplit("/feeds/", 1)[0] +
                                                          "/site/%04d/" % meta["index"]))

    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<opml version="1.0">', "<head>",
             "<title>Benchmark subscriptions (seed %s)</title>" % xml_escape(str(seed)),
             "<dateCreated>Fri, 31 May 2024 12:00:00 GMT</dateCreated>", "</head>", "<body>"]

    def emit(node, depth):
        ind = "  " * depth
        order = [name for name, _ in GROUPS] + sorted(k for k in node if k not in dict(GROUPS))
        for name in order:
            if name not in node:
                continue
            sub, feeds = node[name]
            t = xml_attr(name)
            lines.append('%s<outline text="%s" title="%s">' % (ind, t, t))
            emit(sub, depth + 1)
            for meta in feeds:
                lines.append(feed_line(meta, ind + "  "))
            lines.append("%s</outline>" % ind)

    emit(tree, 1)
    for meta in top_feeds:
        lines.append(feed_line(meta, "  "))
    lines += ["</body>", "</opml>", ""]
    with open(path, "w", encoding="utf-8", newline="\n") as fh:
        fh.write("\n".join(lines))


def generate(count, out, seed, base):
    if not base.endswith("/"):
        base += "/"
    os.makedirs(os.path.join(out, "feeds"), exist_ok=True)
    metas = []
    for i in range(count):
        data, meta = make_feed(seed, i, base)
        tmp = os.path.join(out, meta["path"] + ".tmp")
        with open(tmp, "wb") as fh:
            fh.write(data)
        os.replace(tmp, os.path.join(out, meta["path"]))
        metas.append(meta)
    write_opml(metas, seed, os.path.join(out, "subscriptions.opml"))
    with open(os.path.join(out, "urls.txt"), "w", encoding="utf-8", newline="\n") as fh:
        fh.write("".join(m["url"] + "\n" for m in metas))
    totals = {
        "feeds": count,
        "items": sum(m["items"] for m in metas),
        "distinct_titles_ci_per_feed_sum": sum(m["distinct_titles_ci"] for m in metas),
        "bytes": sum(m["bytes"] for m in metas),
        "formats": {k: sum(1 for m in metas if m["format"] == k) for k in ("rss", "atom", "rdf")},
        "encodings": {},
    }
    for m in metas:
        totals["encodings"][m["encoding"]] = totals["encodings"].get(m["encoding"], 0) + 1
    manifest = {"generator": "genfeeds.py", "version": 1, "seed": seed, "count": count,
                "base_url": base, "totals": totals, "feeds": metas}
    tmp = os.path.join(out, "manifest.json.tmp")
    with open(tmp, "w", encoding="utf-8") as fh:
        json.dump(manifest, fh, ensure_ascii=False, separators=(",", ":"))
    os.replace(tmp, os.path.join(out, "manifest.json"))   # written last: marks a complete set
    return manifest


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", required=True)
    ap.add_argument("--base-url", default="http://127.0.0.1:8765/")
    a = ap.parse_args(argv)
    if a.count < 1 or a.count > 100000:
        ap.error("--count must be 1..100000")
    m = generate(a.count, a.out, a.seed, a.base_url)
    t = m["totals"]
    print("genfeeds: %d feeds, %d items, %.1f MB, formats %s, encodings %s" % (
        t["feeds"], t["items"], t["bytes"] / 1e6, t["formats"], t["encodings"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
