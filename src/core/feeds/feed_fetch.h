// Downloading a feed: the HTTP client's answer goes through PrepareDownloadedFeed
// (feed_download.h: decoding with the HTTP charset, classification, re-emission); a failed
// download yields the download failure text "TidewireError::<code>" that DownloadErrorCode
// recognises.
//
// With a fetch state store and a channel identifier the download also speaks politely to
// the server: it sends the validators of the channel's last successful fetch (a 304 answer
// comes back as `unchanged`), fetches the address a permanent redirect moved the feed to,
// and records a 429/503 answer's Retry-After (lifted by the next answer that gets through) for
// the channel and its whole host. It counts failures that slow the channel's updates down and
// tells when the feed is gone (410, or 404 for a week). A channel's own settings (login, agent,
// cookie, proxy, ignoring the cache headers) come with the options.
// Not for storing anything in the news store.
#pragma once

#include "feeds/feed_download.h"
#include "feeds/fetch_state.h"
#include "store/channel_net.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tw {

// Longest wait a Retry-After is honoured for; a server asking for more gets this.
inline constexpr long long kMaxRetryAfterSeconds = 24 * 60 * 60;
// A feed the server answers 404 for this long, with no success in between, is gone.
inline constexpr long long kNotFoundGoneSeconds = 7 * 24 * 60 * 60;

struct TDownloadOptions {
    // Asked at least once a second while the transfer runs; true abandons it.
    std::function<bool()> stopRequested;
    // Where validators, permanent moves and Retry-After of channels are kept; none for a
    // download that belongs to no channel.
    TFetchStateStore* fetchState = nullptr;
    std::int64_t channelId = 0;
    // The channel's own settings (login, agent, cookie, proxy, cache headers); none for the
    // program's. `password` belongs to the login of `channelNet`.
    const TChannelNet* channelNet = nullptr;
    std::string password;
};

struct TFeedDownload {
    bool ok = false;
    // The feed text in UTF-8 (re-emitted as RSS 2.0 when asked), or the download failure
    // text when the download failed.
    std::string text;
    // The document's dialect; Outline for an outline and for a failure.
    TFeedDialect kind = TFeedDialect::Outline;
    // The server answered 304 to a conditional request: nothing changed, `text` is empty.
    bool unchanged = false;
    // The stop check ended the download.
    bool stopped = false;
    long responseCode = 0;    // the last HTTP status; 0 when no answer came
    std::string encoding;     // the label the bytes were decoded with
    std::string fetchedFrom;  // the address that answered, after redirects
    std::string errorMessage; // what went wrong, for people (address and reason)
    // Validators of this answer. The update engine records them (RecordValidators) once the
    // items of this text have been handed over for storing, not before: a run cut short
    // must not make the next fetch look unchanged.
    std::string etag;
    std::string lastModified;
    // The answer's validators differ from those recorded for the channel's last download:
    // the server says the text is another one, even when it has the same length.
    bool validatorsChanged = false;
    // The server asked for a login (401): none was set, or it was refused.
    bool loginNeeded = false;
    // The feed is gone for good (410, or 404 for a week); the channel stops updating.
    TChannelGone gone = TChannelGone::No;
};

// Applies a channel's own settings to a client: login (with `password`), user agent, cookie
// and proxy.
class THttpClient;
void ApplyChannelNet(THttpClient& client, const TChannelNet& net, const std::string& password);

// Downloads `address`, decodes and classifies it. An outline (OPML) is returned as it came,
// with an empty kind, unless `outlineAsFeed`; with `reEmit` a feed comes back as a clean
// RSS 2.0 document of at most 300 items.
TFeedDownload DownloadFeed(std::string_view address, bool reEmit, bool outlineAsFeed,
                           const TDownloadOptions& options = {});

} // namespace tw
