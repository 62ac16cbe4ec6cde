#!/usr/bin/env python3
"""Writes N long article pages, as news sites serve them, for the extraction benchmark: a
header with navigation, adverts, the article (headline, byline, 40-60 paragraphs, pictures,
a quotation, a list), related links, a sidebar, a comment thread and a footer, with inline
scripts and handlers. The pages are made from a fixed seed, so every run measures the same.
Usage: extract_pages.py FOLDER [COUNT]"""
import random
import sys
from pathlib import Path

WORDS = ("harbour council weather river school market season station railway bridge museum "
         "library festival report budget village winter summer farmers residents visitors "
         "engineers volunteers planning committee evening morning district coastline ferry "
         "lighthouse workshop history century funding project restoration community local "
         "officials hospital garden square theatre concert university research students "
         "spring autumn storm traffic harvest fishermen quay lamps road housing").split()


def sentence(rng, low=8, high=22):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    return " ".join(words).capitalize() + "."


def paragraph(rng):
    return " ".join(sentence(rng) for _ in range(rng.randint(3, 6)))


def page(rng, number):
    title = sentence(rng, 5, 9).rstrip(".")
    nav = "".join(f'<li><a href="/section/{i}" onclick="nav({i})">{rng.choice(WORDS).title()}</a></li>'
                  for i in range(40))
    body = []
    for p in range(rng.randint(40, 60)):
        body.append(f"<p>{paragraph(rng)}</p>")
        if p % 12 == 5:
            body.append(f'<figure><img src="../img/{number}-{p}.jpg" onerror="x()" '
                        f'alt="picture"><figcaption>{sentence(rng)}</figcaption></figure>')
        if p % 17 == 9:
            body.append(f"<blockquote>{sentence(rng)}</blockquote>")
        if p % 19 == 11:
            body.append("<ul>" + "".join(f"<li>{sentence(rng, 4, 8)}</li>" for _ in range(5)) + "</ul>")
        if p % 15 == 7:
            body.append('<div class="ad inline-ad">Advertisement: '
                        f'{sentence(rng)}<script>ads.push({p})</script></div>')
    comments = "".join(f'<div class="comment"><p class="author">reader{c}</p><p>{paragraph(rng)}</p></div>'
                       for c in range(rng.randint(15, 30)))
    related = "".join(f'<li><a href="/story/{rng.randint(1, 99999)}">{sentence(rng, 4, 8)}</a></li>'
                      for _ in range(12))
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title} | The Daily Sample</title>
<meta property="og:site_name" content="The Daily Sample">
<script>window.dataLayer = []; function nav(i) {{}}</script>
<style>body {{ font-family: serif; }}</style></head>
<body onload="init()">
<header class="site-header"><nav class="menu" id="nav"><ul>{nav}</ul></nav>
<div class="banner ad">Subscribe now: {sentence(rng)}</div></header>
<div class="cookie-notice">We use cookies. <button onclick="ok()">Accept</button></div>
<main><article class="story">
<h1>{title}</h1><p class="byline">By Writer {number}</p>
{''.join(body)}
</article>
<section class="related"><h2>Related</h2><ul>{related}</ul></section>
<section class="comments" id="comments"><h2>Comments</h2>{comments}</section></main>
<aside class="sidebar"><h3>Most read</h3><ul>{related}</ul></aside>
<footer class="site-footer"><p>Contact, privacy, terms. {sentence(rng)}</p></footer>
<script>init(); track("{number}");</script>
</body></html>
"""


def main():
    folder = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(35)
    for number in range(count):
        (folder / f"article-{number:03}.html").write_text(page(rng, number), encoding="utf-8")


if __name__ == "__main__":
    main()
