// Feed discovery over a page's link elements.
#include "reader/feed_discovery.h"

#include "app/html_tree.h"
#include "app/text_helpers.h"
#include "feeds/feed_parser.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tw {

// Cuts the parameters at the first ';', trims blanks and compares the rest with each known type,
// ignoring case. For example, "Application/RSS+XML; charset=utf-8" matches.
bool IsFeedMediaType(std::string_view type) {
    std::string_view bare = type.substr(0, type.find(';'));
    bare = TrimBlanks(bare);
    static constexpr std::array<std::string_view, 4> kFeedTypes = {
        "application/rss+xml", "application/atom+xml", "application/rdf+xml",
        "application/feed+json"};
    return std::any_of(kFeedTypes.begin(), kFeedTypes.end(),
                       [&](std::string_view known) { return EqualsNoCase(bare, known); });
}

std::vector<TDiscoveredFeed> CollectDiscoveredFeeds(const std::vector<TPageLink>& links,
                                                    std::string_view baseAddress) {
    std::vector<TDiscoveredFeed> feeds;
    // The addresses taken so far, so that a page repeating its links costs no more than one
    // listing each once.
    std::unordered_set<std::string> seen;
    for (const TPageLink& link : links) {
        // Only the type decides; rel is carried in TPageLink but never tested here.
        if (!IsFeedMediaType(link.type))
            continue;
        const std::string_view href = TrimBlanks(link.href);
        if (href.empty())
            continue;
        // Relative hrefs are resolved before filtering, so only addresses that come out as http(s)
        // are kept.
        std::string address = ResolveAddress(baseAddress, href);
        if (!IsHttpAddress(address))
            continue;
        // Duplicates are compared after resolving, so a relative and an absolute form of one feed
        // count once; the first occurrence keeps its title.
        if (!seen.insert(address).second)
            continue;
        // Pages that escape "&" twice ("&amp;amp;") mean one ampersand.
        std::string title = DecodeHTMLEntities(ReplaceAll(link.title, "&amp;", "&"));
        feeds.push_back({std::string(TrimBlanks(title)), std::move(address)});
    }
    return feeds;
}

// A non-empty content type decides alone. Otherwise a NUL byte in the first 4096 bytes means
// binary, and text that does not begin with "<?xml" (after a UTF-8 byte order mark and blanks) is
// taken as HTML.
bool LooksLikeHtml(std::string_view bytes, std::string_view contentType) {
    std::string_view type = TrimBlanks(contentType.substr(0, contentType.find(';')));
    if (!type.empty())
        return EqualsNoCase(type, "text/html") || EqualsNoCase(type, "application/xhtml+xml");
    if (bytes.substr(0, 4096).find('\0') != std::string_view::npos)
        return false;
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    text = TrimBlanks(text);
    if (!text.starts_with("<?xml"))
        return true;
    // XML: a page only when its root element is <html>. Skip declarations, comments and
    // processing instructions to the first element.
    std::size_t at = 0;
    // Each "<?" or "<!" is skipped past its closing ">" (a comment past "-->"), and the first
    // other '<' decides. An unclosed declaration or comment gives false.
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at + 1);
        if (!rest.empty() && (rest[0] == '?' || rest[0] == '!')) {
            const std::size_t end =
                rest.starts_with("!--") ? text.find("-->", at) : text.find('>', at);
            if (end == std::string_view::npos)
                return false;
            at = end + 1;
            continue;
        }
        // "html" must be followed by the end of the text, a blank, '>' or '/', so "<htmlx>" is not
        // a page.
        return StartsWithNoCase(rest, "html") &&
               (rest.size() == 4 ||
                std::string_view(" \t\r\n>/").find(rest[4]) != std::string_view::npos);
    }
    return false;
}

std::vector<TDiscoveredFeed> DiscoverFeedsInHtml(std::string_view html,
                                                 std::string_view pageAddress) {
    if (!LooksLikeHtml(html))
        return {};
    const THtmlNode document = ParseHtml(html);
    std::vector<TPageLink> links;
    // Collects only <link> elements; a missing attribute leaves its field empty.
    document.ForEachElement([&](const THtmlNode& element) {
        if (element.name != "link")
            return;
        TPageLink link;
        auto take = [&](const char* name, std::string& into) {
            if (const std::string* value = element.Attribute(name))
                into = *value;
        };
        take("rel", link.rel);
        take("type", link.type);
        take("href", link.href);
        take("title", link.title);
        links.push_back(std::move(link));
    });
    return CollectDiscoveredFeeds(links, DocumentBaseAddress(document, pageAddress));
}

std::string DiscoveredFeedCaption(const TDiscoveredFeed& feed) {
    return feed.title + "(" + feed.address + ")";
}

} // namespace tw
