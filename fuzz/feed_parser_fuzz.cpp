// Fuzz target: any bytes through what an update does with a downloaded feed: decoding,
// classification, channel and item fields, the dates, and the re-emission as RSS 2.0.
#include "feeds/feed_date.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"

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
    const std::string kind = tw::ClassifyFeedText("http://fuzz.example/feed", decoded.text, true);
    const tw::TRegExprRec* record = tw::FindPatterns(kind);
    if (!record)
        return 0;
    tw::ParseChannelFields(*record, decoded.text, "http://fuzz.example/feed");
    for (const tw::TItemFields& item :
         tw::ParseFeedItems(*record, decoded.text, "http://fuzz.example/dir/feed"))
        tw::FeedDateOrNow(item.dateText);
    tw::ReEmitAsRss(decoded.text, kind, 300);
    // Raw bytes as well: callers may hand undecoded text to the field readers.
    tw::ParseFeedItems(*tw::FindPatterns("atom"), bytes);
    return 0;
}
