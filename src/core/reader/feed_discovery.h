// Feed discovery: the feeds a web page announces with <link> elements of a feed media type
// (RSS, Atom, RDF, JSON Feed). The rules live here once; the window hands in the link
// elements it reads from the loaded page's DOM, the command line parses the page's markup
// with the HTML parser. Addresses come out absolute (resolved against the page's base) and
// only http(s) ones are kept, each once.
//
// Not for fetching pages or checking that an announced feed answers: the subscribe wizard
// verifies the address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// One <link> element as the page holds it: attribute values decoded once (as the DOM gives
// them), the href as written in the page.
struct TPageLink {
    std::string rel;
    std::string type;
    std::string href;
    std::string title;
};

struct TDiscoveredFeed {
    std::string title;   // may be empty
    std::string address; // absolute http(s) address

    bool operator==(const TDiscoveredFeed&) const = default;
};

// True when `type` (any case, parameters after ';' ignored) is a feed's media type:
// application/rss+xml, application/atom+xml, application/rdf+xml or application/feed+json.
bool IsFeedMediaType(std::string_view type);

// The feeds among `links`, in page order. `baseAddress` is the page's base (its <base href>
// resolved, else its own address). Titles have a doubly escaped "&amp;" shown as "&".
std::vector<TDiscoveredFeed> CollectDiscoveredFeeds(const std::vector<TPageLink>& links,
                                                    std::string_view baseAddress);

// False for a document that is plainly not a web page: a content type other than HTML or
// XHTML, binary bytes, or XML whose root element is not <html> (a feed, an SVG picture).
// An empty content type is judged by the bytes alone.
bool LooksLikeHtml(std::string_view bytes, std::string_view contentType = {});

// The feeds a page's markup announces (empty for a document that is not HTML). Throws
// HtmlError for a page nested deeper than the HTML reader takes.
// `pageAddress` is where the page came from; relative links resolve against it, or against
// the page's <base href>.
std::vector<TDiscoveredFeed> DiscoverFeedsInHtml(std::string_view html,
                                                 std::string_view pageAddress);

// The menu caption of a discovered feed: title + "(" + address + ")".
std::string DiscoveredFeedCaption(const TDiscoveredFeed& feed);

} // namespace tw
