// Fuzz target: any bytes as a web page whose feeds and site icons are looked for: the page
// test, the HTML reader, feed discovery and the announced icons. Every address found must be
// an absolute http(s) address, listed once.
#include "app/html_tree.h"
#include "app/text_helpers.h"
#include "reader/feed_discovery.h"
#include "sharing/site_icons.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    tw::LooksLikeHtml(page, "");
    tw::LooksLikeHtml(page, "text/html; charset=utf-8");
    try {
        std::set<std::string> addresses;
        for (const tw::TDiscoveredFeed& feed :
             tw::DiscoverFeedsInHtml(page, "http://fuzz.example/dir/page.html")) {
            if (!tw::IsHttpAddress(feed.address) || !addresses.insert(feed.address).second)
                std::abort();
            tw::DiscoveredFeedCaption(feed);
        }
        for (const std::string& icon : tw::AnnouncedIcons(page, "https://fuzz.example/"))
            if (!tw::IsHttpAddress(icon))
                std::abort();
    } catch (const tw::HtmlError&) {
        // Nested deeper than the reader takes: refused with a message, by design.
    }
    return 0;
}
