// JSON Feed (versions 1.0 and 1.1) read into the same channel and item fields as the XML
// dialects, so that its items go through the same rules for titles, duplicates and pages.
// Not for classifying a text (ClassifyFeedText in feed_parser.h does that).
#pragma once

#include "feeds/feed_parser.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tw {

struct TJsonFeed {
    TChannelFields channel;
    std::vector<TItemFields> items; // in feed order
};

// The feed, or nullopt when the text is not JSON or is JSON without a JSON Feed "version".
// Items that are not objects are left out. `feedAddress`, when known, resolves relative
// links. An item's description is its content_html, else its content_text (escaped as HTML),
// else its summary; its enclosure is its first attachment written as an RSS enclosure tag.
std::optional<TJsonFeed> ParseJsonFeed(std::string_view text, std::string_view feedAddress = {});

} // namespace tw
