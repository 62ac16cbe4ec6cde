// The date-string parser: turns the publication dates feeds write into the program's
// date-time value in local time. It reads RFC 822 dates (also written loosely: double blanks,
// full or missing names, no seconds, comments, two-digit years), RFC 850 and the C library's
// forms, day and month names in English, German, French, Spanish, Italian, Portuguese and
// Dutch, ISO 8601 / W3C date-times (extended and basic, ordinal and week dates), bare and
// truncated dates and Unix timestamps. It never raises: an unrecognised text, or one whose
// fields can be no date (month 13, day 32, "1:2:3:4", an offset "+zz:00"), gives 0; a
// recognised one with values impossible for that date (31 June, hour 25) gives the current
// time.
//
// A zone is applied, so the value is the local time of the instant the feed means: numeric
// offsets ("+0800", "-05:00", with a Unicode minus too), zone names (GMT, UT, UTC, the
// North-American, European and common Asian and Australian abbreviations, half-hour ones such
// as IST and IRST included) and zone database names ("America/Los_Angeles", with their summer
// time). Military letters other than Z are read as UTC: they were first published with their
// signs reversed, so their direction cannot be trusted. A zone name the parser does not know
// is taken as UTC; a date without a zone is taken as written. Comments in parentheses, nested
// ones too, are passed over.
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
