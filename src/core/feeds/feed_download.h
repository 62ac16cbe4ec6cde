// What happens to a feed's bytes once they are downloaded, short of the download itself:
// decoding to UTF-8, classification, and the optional re-emission as RSS 2.0. The HTTP client
// feeds its answers through here; nothing here touches the network.
#pragma once

#include "feeds/feed_dialect.h"

#include <string>
#include <string_view>

namespace tw {

struct TDownloadResult {
    bool ok = false;
    std::string text;     // the decoded (or re-emitted) feed, or the failure text
    TFeedDialect kind = TFeedDialect::Outline;
    std::string encoding; // the encoding the bytes were read in
};

// The text that marks a failed download: "TidewireError:" followed by ":" and the HTTP
// response code in decimal.
std::string DownloadFailureText(long responseCode);
// -1 when `text` is a download failure text, else 0.
int DownloadErrorCode(std::string_view text);
// What an HTTP answer that is no success says, as a user reads it: "HTTP 404 Not Found";
// the bare "HTTP 599" for a code without a known reason phrase.
std::string HttpStatusText(long responseCode);

// Decodes and classifies downloaded bytes. An outline is returned unchanged as Outline
// unless `outlineAsFeed` is set. With `reEmit` the text becomes an RSS 2.0 document of
// at most 300 items; a kind without patterns then fails with the failure text for
// `responseCode`.
TDownloadResult PrepareDownloadedFeed(std::string_view address, std::string_view bytes,
                                      std::string_view httpCharset, bool reEmit, bool outlineAsFeed,
                                      long responseCode = 200);

} // namespace tw
