// Fuzz target: any text through the date parser, with the user's and two fixed date orders.
#include "feeds/feed_date.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const tw::LocaleDateFormat dayFirst = tw::DateFormatFromPattern("%d.%m.%Y");
    static const tw::LocaleDateFormat isoOrder = tw::DateFormatFromPattern("%Y-%m-%d");
    tw::FeedDateOrNow(text);
    tw::ParseFeedDate(text, dayFirst);
    tw::ParseFeedDate(text, isoOrder);
    tw::MonthFromAbbrev(text);
    tw::MonthFromName(text);
    tw::ZoneOffsetMinutes(text);
    tw::DateFormatFromPattern(text);
    return 0;
}
