// Fuzz target: any bytes through what an update does with a downloaded feed: decoding,
// classification, channel and item fields, the dates, and the re-emission as RSS 2.0.
#include "feeds/feed_date.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks an HTTP charset, so that path is fuzzed too.
    static const char* const charsets[] = {"", "utf-8", "gb2312", "big5", "iso-8859-1",
                                           "utf-16"};
    const char* charset = size > 0 ? charsets[data[0] % 6] : "";
    const tw::DecodedFeedText decoded = tw::DecodeFeedText(bytes, charset);
    const tw::TFeedDialect dialect =
        tw::ClassifyFeedText("http://fuzz.example/feed", decoded.text, true);
    tw::IsFeedDocument(dialect, decoded.text);
    tw::ParseFeedChannel(dialect, decoded.text, "http://fuzz.example/feed");
    for (const tw::TItemFields& item :
         tw::ParseFeedItems(dialect, decoded.text, "http://fuzz.example/dir/feed"))
        tw::FeedDateOrNow(item.dateText);
    try {
        tw::ReEmitAsRss(decoded.text, dialect, 300);
    } catch (const tw::Error&) {
        // A dialect without items, or JSON that is no feed: refused by design.
    }
    // Raw bytes as well, through every record: callers may hand undecoded text to the
    // field readers, and a document may be read as another dialect than its own.
    for (const tw::TRegExprRec& record : tw::PatternList())
        tw::ParseFeedItems(record, bytes);
    return 0;
}
