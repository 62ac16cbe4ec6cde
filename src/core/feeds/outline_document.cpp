// LoadOutlineDocument on pugixml. Local files go through the feed decoder as well, so an
// outline saved in a legacy encoding reads like a downloaded one.
#include "feeds/outline_document.h"

#include "app/text_helpers.h"
#include "feeds/feed_encoding.h"
#include "platform/paths.h"

namespace tw {

std::unique_ptr<pugi::xml_document> ParseOutlineText(std::string_view text) {
    auto document = std::make_unique<pugi::xml_document>();
    // parse_default leaves out parse_doctype: a DOCTYPE with entity declarations is skipped
    // and references to its entities stay as written.
    const pugi::xml_parse_result parsed =
        document->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return nullptr;
    return document;
}

std::unique_ptr<pugi::xml_document>
LoadOutlineDocument(std::string_view address, bool outlineAsFeed, const TDownloadOptions& options) {
    if (!IsHttpAddress(address)) {
        const std::optional<std::string> bytes = ReadWholeFile(std::string(address));
        if (!bytes)
            return nullptr;
        return ParseOutlineText(DecodeFeedText(*bytes).text);
    }
    const TFeedDownload download = DownloadFeed(address, true, outlineAsFeed, options);
    if (!download.ok || download.unchanged)
        return nullptr;
    return ParseOutlineText(download.text);
}

} // namespace tw
