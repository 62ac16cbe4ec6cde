#include "feeds/feed_download.h"

#include "platform/debug_log.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "platform/errors.h"

namespace tw {

namespace {
constexpr std::string_view kFailurePrefix = "TidewireError:";
}

std::string DownloadFailureText(long responseCode) {
    return std::string(kFailurePrefix) + ":" + std::to_string(responseCode);
}

int DownloadErrorCode(std::string_view text) {
    return text.substr(0, kFailurePrefix.size()) == kFailurePrefix ? -1 : 0;
}

TDownloadResult PrepareDownloadedFeed(std::string_view address, std::string_view bytes,
                                      std::string_view httpCharset, bool reEmit, bool outlineAsFeed,
                                      long responseCode) {
    DecodedFeedText decoded = DecodeFeedText(bytes, httpCharset);
    TDownloadResult result;
    result.encoding = decoded.encoding;
    result.kind = ClassifyFeedText(address, decoded.text, outlineAsFeed);
    result.text = std::move(decoded.text);
    result.ok = true;
    if (result.kind == TFeedDialect::Outline || !reEmit)
        return result;
    try {
        result.text = ReEmitAsRss(result.text, result.kind, 300);
    } catch (const Error&) {
        LogDroppedError("feed download", "feed not re-emitted as RSS, the download fails");
        result.ok = false;
        result.text = DownloadFailureText(responseCode);
    }
    return result;
}

} // namespace tw
