// The date-string parser: turns the publication dates feeds write (RFC 822 dates with or
// without a zone, ISO 8601 / W3C date-times, bare dates and a few truncated forms) into the
// program's date-time value in local time. It never raises: an unrecognised text gives 0, a
// recognised one with impossible values (31 June, hour 25) gives the current time.
//
// A zone name (GMT, UT, UTC, Z, EST/EDT, CST/CDT, MST/MDT, PST/PDT) or a numeric offset
// ("+0800", "-05:00") is applied, so the value is the local time of the instant the feed
// means; a date without a zone is taken as written.
#pragma once

#include "platform/date_time.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The order of the numeric fields in the user's short date format and the separator between
// them, as the first, locale-dependent conversion reads dates ("06/10/2003" in a US locale,
// "10.06.2003" in a German one). An empty order turns that conversion off.
struct LocaleDateFormat {
    std::string order;     // "MDY", "DMY" or "YMD"
    std::string separator; // "/", ".", "-" ...
};

// Derives the format from a strftime date format such as the locale's D_FMT ("%m/%d/%y").
LocaleDateFormat DateFormatFromPattern(std::string_view strftimeFormat);
// The user's format from the LC_TIME locale of the environment, read once.
const LocaleDateFormat& UserLocaleDateFormat();

TDateTime ParseFeedDate(std::string_view text);
TDateTime ParseFeedDate(std::string_view text, const LocaleDateFormat& locale);

// ParseFeedDate, or the current local time should anything fail while parsing.
TDateTime FeedDateOrNow(std::string_view text);

// "01" to "12" for the first of JAN ... DEC that `text` contains (ignoring case), else "00".
std::string MonthFromAbbrev(std::string_view text);
// "01" to "12" for the first of january ... december that contains `text` (ignoring case),
// else "00".
std::string MonthFromName(std::string_view text);

// The offset from UTC in minutes that a zone name or numeric offset stands for ("PST" gives
// -480, "+05:30" gives 330); std::nullopt when the text is none.
std::optional<int> ZoneOffsetMinutes(std::string_view zone);

} // namespace tw
