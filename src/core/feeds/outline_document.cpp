// LoadOutlineDocument on pugixml. Local files go through the feed decoder as well, so an
// outline saved in a legacy encoding reads like a downloaded one.
#include "feeds/outline_document.h"

#include "app/text_helpers.h"
#include "feeds/feed_encoding.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace tw {

namespace {

// A local outline file's text in UTF-8; nullopt when it cannot be read.
std::optional<std::string> ReadOutlineFile(const std::string& path) {
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return DecodeFeedText(*bytes).text;
}

} // namespace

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
        const std::optional<std::string> text = ReadOutlineFile(std::string(address));
        return text ? ParseOutlineText(*text) : nullptr;
    }
    const TFeedDownload download = DownloadFeed(address, true, outlineAsFeed, options);
    if (!download.ok || download.unchanged)
        return nullptr;
    return ParseOutlineText(download.text);
}

std::string LoadOutlineText(std::string_view address, const TDownloadOptions& options) {
    if (IsHttpAddress(address)) {
        const TFeedDownload download = DownloadFeed(address, false, false, options);
        if (!download.ok)
            throw Error(download.errorMessage.empty() ? "Can't download " + std::string(address)
                                                      : download.errorMessage);
        return download.text;
    }
    std::string_view path = address;
    if (StartsWithNoCase(path, "file://"))
        path.remove_prefix(7);
    std::optional<std::string> text = ReadOutlineFile(std::string(path));
    if (!text)
        throw Error("Can't read the file " + std::string(address));
    return std::move(*text);
}

} // namespace tw
