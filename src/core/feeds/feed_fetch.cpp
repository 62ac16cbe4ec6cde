// DownloadFeed: fetch with the feed client, then decode, classify and re-emit.
#include "feeds/feed_fetch.h"

#include "app/text_helpers.h"
#include "feeds/http_client.h"

#include <algorithm>
#include <ctime>

namespace tw {

namespace {

// Builds a failed result: `text` becomes the download failure text for `responseCode`, `ok` stays
// false and `kind` stays Outline, so callers can tell a failure by `ok` or by the text. `stopped`
// marks a transfer the stop check ended.
TFeedDownload Failure(long responseCode, std::string message, bool stopped = false) {
    TFeedDownload result;
    result.text = DownloadFailureText(responseCode);
    result.responseCode = responseCode;
    result.errorMessage = std::move(message);
    result.stopped = stopped;
    return result;
}

// Failures that say the server or the way to it is in trouble: asking less often helps it.
bool SlowsDown(const THttpError& error) {
    // Every other failure kind still counts as a failed fetch in RecordOutcome, but not as one
    // that slows the channel down.
    switch (error.Failure()) {
    case THttpFailure::TimedOut:
    case THttpFailure::HostNotFound:
    case THttpFailure::Refused:
        return true;
    default:
        return false;
    }
}

} // namespace

// Empty settings leave the client as it was. Proxy None clears any proxy. Own with an empty
// address, and any other proxy choice, leave the client's proxy untouched.
void ApplyChannelNet(THttpClient& client, const TChannelNet& net, const std::string& password) {
    if (!net.UserName.empty())
        client.SetLogin(net.UserName, password, net.AllowHttpAuth);
    if (!net.UserAgent.empty())
        client.SetUserAgent(net.UserAgent);
    if (!net.Cookie.empty())
        client.SetCookie(net.Cookie);
    if (net.Proxy == TChannelProxy::None)
        client.ClearProxy();
    else if (net.Proxy == TChannelProxy::Own && !net.ProxyAddress.empty())
        client.SetProxy(net.ProxyAddress, 0, {}, {});
}

TFeedDownload DownloadFeed(std::string_view address, bool reEmit, bool outlineAsFeed,
                           const TDownloadOptions& options) {
    const std::string requestKind =
        LowerAscii(address).find("www.google.") != std::string::npos ? "google" : "rss";
    const std::unique_ptr<THttpClient> client = NewHttpClient(requestKind);
    // No client means no answer, so the failure carries response code 0.
    if (!client)
        return Failure(0, std::string(address) + ": the HTTP client cannot be set up");
    if (options.stopRequested)
        client->SetStopCheck(options.stopRequested);
    if (options.channelNet)
        ApplyChannelNet(*client, *options.channelNet, options.password);
    // IgnoreCache only stops validators from being sent. The stored state is still read, and a
    // recorded move is still followed.
    const bool ignoreCache = options.channelNet && options.channelNet->IgnoreCache;

    // What earlier fetches of this channel taught: where it moved, and its validators.
    TFetchStateStore* const store = options.fetchState;
    // State is always looked up and recorded under the channel's own address, never the moved one,
    // so a move can later be dropped by recording an empty target.
    std::optional<TFetchState> state;
    if (store)
        state = store->Find(options.channelId, address);
    const bool moved = state && !state->movedTo.empty();
    THttpRequest request;
    request.url = moved ? state->movedTo : std::string(address);
    if (state && !state->etag.empty() && !ignoreCache)
        request.headers.push_back("If-None-Match: " + state->etag);
    if (state && !state->lastModified.empty() && !ignoreCache)
        request.headers.push_back("If-Modified-Since: " + state->lastModified);

    // Taken before the request, so the outcome, the 404 clock and Retry-After deadlines all count
    // from when the fetch started.
    const std::time_t now = std::time(nullptr);
    THttpResponse response;
    try {
        response = client->Perform(request);
    } catch (const THttpError& error) {
        // The new place is not answering: the next fetch tries the channel's own address.
        if (moved && !error.Stopped())
            store->RecordMovedTo(options.channelId, address, {});
        // A transfer ended by the stop check records nothing: it says nothing about the server.
        if (store && !error.Stopped())
            store->RecordOutcome(options.channelId, address, false, SlowsDown(error), false, now);
        return Failure(error.ResponseCode(), error.what(), error.Stopped());
    }

    // A move counts once the new place answers; a move to nowhere is not worth keeping.
    const bool answered =
        response.status == 304 || (response.status >= 200 && response.status < 300);
    // A 304 counts as an answer too, so a conditional fetch also confirms a permanent move and
    // ends any back-off.
    if (store && answered) {
        const std::string permanent = response.PermanentAddress();
        if (!permanent.empty())
            store->RecordMovedTo(options.channelId, address, permanent);
        // The server answers again (a user's explicit update got through): automatic
        // updates need not wait any longer.
        if (state && state->retryNotBefore != 0)
            store->RecordRetryAfter(options.channelId, address, 0);
        // A success ends the back-off and the 404 clock.
        store->RecordOutcome(options.channelId, address, true, false, false, now);
    }

    // `text` stays empty. The validators fall back to the recorded ones when the 304 repeats none,
    // so the engine can record them again. Without state they stay empty.
    if (response.status == 304) {
        TFeedDownload result;
        result.ok = true;
        result.unchanged = true;
        result.responseCode = 304;
        result.fetchedFrom = response.url;
        if (state) {
            result.etag = response.etag.empty() ? state->etag : response.etag;
            result.lastModified =
                response.lastModified.empty() ? state->lastModified : response.lastModified;
        }
        return result;
    }
    // Only a parsed Retry-After is honoured, capped at a day. For example, a Retry-After of 172800
    // seconds gives notBefore = now + 86400.
    if (response.status < 200 || response.status >= 300) {
        if (store && (response.status == 429 || response.status == 503)) {
            if (const auto wait = RetryAfterSeconds(response.retryAfter, now)) {
                const std::time_t notBefore = now + std::min(*wait, kMaxRetryAfterSeconds);
                store->RecordRetryAfter(options.channelId, address, notBefore);
                // The host is busy for every channel it serves, not just this one.
                store->RecordHostRetryAfter(UrlHostKey(response.url), notBefore);
            }
        }
        // A busy answer says nothing about whether the new place is right, so only other 4xx and
        // 5xx answers drop the move. `store` is set here because `moved` needs recorded state.
        if (moved && response.status >= 400 && response.status != 429 && response.status != 503)
            store->RecordMovedTo(options.channelId, address, {});
        TFeedDownload failure = Failure(
            response.status, response.url + ": the server answered " + std::to_string(response.status));
        failure.loginNeeded = response.status == 401;
        // A 410 is final at once and records no outcome. A 5xx counts as slowing the channel down.
        // A 404 runs the clock: a first 404 on day 0 and another on day 7 give now - notFoundSince
        // >= 604800, so the result is NotFound404. Other statuses, such as 403 or 429, record no
        // outcome here.
        if (response.status == 410) {
            failure.gone = TChannelGone::Gone410;
        } else if (store && (response.status >= 500 || response.status == 404)) {
            const TFetchState after = store->RecordOutcome(options.channelId, address, false,
                                                           response.status >= 500,
                                                           response.status == 404, now);
            if (response.status == 404 && after.notFoundSince != 0 &&
                now - after.notFoundSince >= kNotFoundGoneSeconds)
                failure.gone = TChannelGone::NotFound404;
        }
        return failure;
    }

    // Decoding uses the charset the response declares. A text that cannot be read fails with the
    // answer's status and the dialect it was classified as.
    TDownloadResult prepared = PrepareDownloadedFeed(address, response.body, response.Charset(),
                                                     reEmit, outlineAsFeed, response.status);
    if (!prepared.ok)
        return Failure(response.status, response.url + ": the answer cannot be read as a " +
                                            std::string(FeedDialectName(prepared.kind)) + " feed");
    TFeedDownload result;
    result.ok = true;
    result.text = std::move(prepared.text);
    result.kind = prepared.kind;
    result.encoding = std::move(prepared.encoding);
    result.responseCode = response.status;
    result.fetchedFrom = response.url;
    result.etag = response.etag;
    result.lastModified = response.lastModified;
    if (state) {
        // A change only counts when both sides hold a validator. For example, "a1" against "a2" is
        // true, while an empty recorded or answered value is false, so a server that drops its
        // ETag is not taken as new text.
        const auto differs = [](const std::string& recorded, const std::string& answered) {
            return !recorded.empty() && !answered.empty() && recorded != answered;
        };
        result.validatorsChanged = differs(state->etag, response.etag) ||
                                   differs(state->lastModified, response.lastModified);
    }
    return result;
}

} // namespace tw
