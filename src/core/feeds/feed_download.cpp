/*
 * Takes a downloaded body through decoding, dialect classification and optional re-emission as
 * RSS, and builds the texts that report a failed download or an HTTP refusal.
 * PrepareDownloadedFeed runs DecodeFeedText for UTF-8 text and its encoding label, then
 * ClassifyFeedText for the dialect, then ReEmitAsRss when asked. A failed re-emission swaps the
 * text for DownloadFailureText, whose prefix DownloadErrorCode later recognises, so both depend on
 * the one kFailurePrefix.
 */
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
    // With code 404 this gives "TidewireError::404": the prefix's own colon followed by the
    // separator colon.
    return std::string(kFailurePrefix) + ":" + std::to_string(responseCode);
}

int DownloadErrorCode(std::string_view text) {
    // Only the prefix is compared, so whatever follows it is not checked; a text shorter than the
    // prefix yields a shorter substring and so 0.
    return text.substr(0, kFailurePrefix.size()) == kFailurePrefix ? -1 : 0;
}

std::string HttpStatusText(long responseCode) {
    static constexpr struct {
        long code;
        std::string_view phrase;
    } kPhrases[] = {{400, "Bad Request"},
                    {401, "Unauthorized"},
                    {402, "Payment Required"},
                    {403, "Forbidden"},
                    {404, "Not Found"},
                    {405, "Method Not Allowed"},
                    {406, "Not Acceptable"},
                    {407, "Proxy Authentication Required"},
                    {408, "Request Timeout"},
                    {409, "Conflict"},
                    {410, "Gone"},
                    {411, "Length Required"},
                    {412, "Precondition Failed"},
                    {413, "Content Too Large"},
                    {414, "URI Too Long"},
                    {415, "Unsupported Media Type"},
                    {416, "Range Not Satisfiable"},
                    {418, "I'm a teapot"},
                    {421, "Misdirected Request"},
                    {422, "Unprocessable Content"},
                    {425, "Too Early"},
                    {426, "Upgrade Required"},
                    {428, "Precondition Required"},
                    {429, "Too Many Requests"},
                    {431, "Request Header Fields Too Large"},
                    {451, "Unavailable For Legal Reasons"},
                    {500, "Internal Server Error"},
                    {501, "Not Implemented"},
                    {502, "Bad Gateway"},
                    {503, "Service Unavailable"},
                    {504, "Gateway Timeout"},
                    {505, "HTTP Version Not Supported"},
                    {506, "Variant Also Negotiates"},
                    {507, "Insufficient Storage"},
                    {508, "Loop Detected"},
                    {511, "Network Authentication Required"}};
    // A linear scan of the table: 404 gives "HTTP 404 Not Found", while 599 or any 2xx code, which
    // the table lacks, gives just "HTTP 599".
    std::string text = "HTTP " + std::to_string(responseCode);
    for (const auto& entry : kPhrases)
        if (entry.code == responseCode)
            return text.append(" ").append(entry.phrase);
    return text;
}

TDownloadResult PrepareDownloadedFeed(std::string_view address, std::string_view bytes,
                                      std::string_view httpCharset, bool reEmit, bool outlineAsFeed,
                                      long responseCode) {
    DecodedFeedText decoded = DecodeFeedText(bytes, httpCharset);
    TDownloadResult result;
    result.encoding = decoded.encoding;
    // Classification reads decoded.text, so it has to run before the next line moves that string
    // away and leaves it unspecified.
    result.kind = ClassifyFeedText(address, decoded.text, outlineAsFeed);
    result.text = std::move(decoded.text);
    // ok is set before the early return, so an outline, or a text the caller did not want
    // re-emitted, counts as a success.
    result.ok = true;
    if (result.kind == TFeedDialect::Outline || !reEmit)
        return result;
    try {
        result.text = ReEmitAsRss(result.text, result.kind, 300);
    } catch (const Error&) {
        LogDroppedError("feed download", "feed not re-emitted as RSS, the download fails");
        // On failure the kind and encoding stay as classified, but the text becomes the failure
        // marker for responseCode, so DownloadErrorCode on it gives -1.
        result.ok = false;
        result.text = DownloadFailureText(responseCode);
    }
    return result;
}

} // namespace tw
