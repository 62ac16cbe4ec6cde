// Feed discovery over small pages: every way a page writes its feed links (attribute order,
// quotes, letter case, rel "alternate", the four feed types), relative addresses against the
// page and its <base>, duplicates, pages without feeds and documents that are not pages.
#include "reader/feed_discovery.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw {
namespace {

using Feeds = std::vector<TDiscoveredFeed>;

// The head fragment is wrapped in a full page with a title and a body, so each case spells out
// only its links.
std::string Page(const std::string& head) {
    return "<!DOCTYPE html><html><head><title>P</title>" + head +
           "</head><body><p>text</p></body></html>";
}

// The name goes to SCOPED_TRACE; expected lists the feeds in the order they must be found.
struct DiscoveryCase {
    const char* name;
    std::string html;
    Feeds expected;
};

// The page address is the base for relative links: "index.rdf" becomes ".../blog/index.rdf",
// "/feed" resolves from the site root, and "//feeds.example/a" takes the page's http scheme. A
// link counts when its type is rss, atom, rdf or feed+json, ignoring anything after ';', with or
// without rel. A duplicate address keeps the first link's title, and "Q&amp;amp;A" comes out as
// "Q&A". Links with a non-http(s) or blank address, <a> elements, and documents whose root is not
// an html page yield nothing.
TEST(FeedDiscovery, FindsEveryLinkFormOnce) {
    const std::string page = "http://site.example/blog/post.html";
    const std::vector<DiscoveryCase> cases = {
        {"rss with title",
         Page(
             R"h(<link rel="alternate" type="application/rss+xml" title="Posts" href="http://site.example/rss.xml">)h"),
         {{"Posts", "http://site.example/rss.xml"}}},
        {"atom, single quotes, other order",
         Page(
             R"h(<link href='https://site.example/atom' title='Atom' type='application/atom+xml' rel='alternate'>)h"),
         {{"Atom", "https://site.example/atom"}}},
        {"upper-case names and type",
         Page(R"h(<LINK REL="Alternate" TYPE="Application/RSS+XML" HREF="/feed" TITLE="Up">)h"),
         {{"Up", "http://site.example/feed"}}},
        {"rdf and json feed, no title",
         Page(
             R"h(<link type="application/rdf+xml" href="index.rdf"><link type="application/feed+json; charset=utf-8" href="feed.json">)h"),
         {{"", "http://site.example/blog/index.rdf"}, {"", "http://site.example/blog/feed.json"}}},
        {"relative against base",
         Page(
             R"h(<base href="http://cdn.example/x/"><link type="application/rss+xml" href="../all.xml" title="All">)h"),
         {{"All", "http://cdn.example/all.xml"}}},
        {"protocol-relative",
         Page(R"h(<link type="application/rss+xml" href="//feeds.example/a">)h"),
         {{"", "http://feeds.example/a"}}},
        {"duplicates once, twice escaped ampersand",
         Page(
             R"h(<link type="application/rss+xml" href="/r?a=1&amp;b=2" title="Q&amp;amp;A"><link type="application/rss+xml" href="http://site.example/r?a=1&b=2" title="again">)h"),
         {{"Q&A", "http://site.example/r?a=1&b=2"}}},
        {"only http(s)",
         Page(
             R"h(<link type="application/rss+xml" href="javascript:alert(1)"><link type="application/rss+xml" href="ftp://x.example/f"><link type="application/rss+xml" href="data:text/xml,<rss/>">)h"),
         {}},
        {"no feed",
         Page(
             R"h(<link rel="stylesheet" type="text/css" href="s.css"><link rel="alternate" type="text/html" href="/m"><a type="application/rss+xml" href="/a">a</a>)h"),
         {}},
        {"empty href", Page(R"h(<link type="application/rss+xml" href="  " title="none">)h"), {}},
        {"empty document", "", {}},
        {"a feed document is not a page",
         R"h(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><link rel="self" type="application/atom+xml" href="http://site.example/atom"/></feed>)h",
         {}},
        {"xhtml page with declaration",
         R"h(<?xml version="1.0"?><!-- c --><html xmlns="http://www.w3.org/1999/xhtml"><head><link type="application/rss+xml" href="x.xml"/></head></html>)h",
         {{"", "http://site.example/blog/x.xml"}}},
        {"binary bytes",
         std::string("\x89PNG\r\n\x1a\n") + std::string(2, '\0') +
             R"h(<link type="application/rss+xml" href="/f">)h",
         {}},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so order and count both matter.
        EXPECT_EQ(DiscoverFeedsInHtml(c.html, page), c.expected);
    }
}

// A content type, when given, decides alone: html and xhtml types pass whatever the body holds,
// while feed and image types fail. Without a type, the body text decides.
TEST(FeedDiscovery, JudgesDocumentsByContentTypeFirst) {
    EXPECT_TRUE(LooksLikeHtml("<rss/>", "text/html; charset=utf-8"));
    EXPECT_TRUE(LooksLikeHtml("", "application/xhtml+xml"));
    EXPECT_FALSE(LooksLikeHtml("<html></html>", "application/rss+xml"));
    EXPECT_FALSE(LooksLikeHtml("<html></html>", "image/png"));
    EXPECT_TRUE(LooksLikeHtml("<html><head>"));
}

// These links arrive already read from a page as (rel, type, href, title). Non-feed types are
// dropped, addresses are resolved against the base, and the fourth link duplicates the first once
// resolved. Titles are decoded once more, so "Three &amp; Four" becomes "Three & Four".
TEST(FeedDiscovery, CollectsDomLinksAgainstTheBase) {
    // What the window reads from a loaded page: attribute values decoded once, hrefs as
    // written, the document's base address.
    const std::vector<TPageLink> links = {
        {"alternate", "application/rss+xml", "feed.xml", "One"},
        {"alternate", "text/html", "x.html", "Two"},
        {"alternate", "application/atom+xml", "/atom.xml", "Three &amp; Four"},
        {"alternate", "application/rss+xml", "http://page.example/dir/feed.xml", "dup"},
    };
    const Feeds feeds = CollectDiscoveredFeeds(links, "http://page.example/dir/index.html");
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(feeds[0], (TDiscoveredFeed{"One", "http://page.example/dir/feed.xml"}));
    EXPECT_EQ(feeds[1], (TDiscoveredFeed{"Three & Four", "http://page.example/atom.xml"}));
    // The caption is the title followed by the address in parentheses. An empty title leaves just
    // the parentheses.
    EXPECT_EQ(DiscoveredFeedCaption(feeds[0]), "One(http://page.example/dir/feed.xml)");
    EXPECT_EQ(DiscoveredFeedCaption({"", "http://a.example/f"}), "(http://a.example/f)");
}

} // namespace
} // namespace tw
