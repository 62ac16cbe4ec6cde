// Publication dates in the forms feeds write them, read in two time zones.
#include "feeds/feed_date.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace tw {
namespace {

// Runs the tests of one fixture in a given zone and restores the zone afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old, hadZone_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (hadZone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

std::string Format(TDateTime value) {
    if (value == 0)
        return "0";
    const DateTimeFields f = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

// "now" in the table: the parser gave the current time (a recognised form with impossible
// values).
bool IsNow(TDateTime value) {
    return value != 0 && std::abs(value - Now()) < 5.0 / 86400;
}

struct DateCase {
    const char* text;
    const char* utc;     // expected in UTC
    const char* newYork; // expected in America/New_York (EDT, UTC-4, in June)
};

const DateCase kCases[] = {
    // RFC 822 with a zone: the instant is converted to local time.
    {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 +0200", "2003-06-10 02:00:00", "2003-06-09 22:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 -0500", "2003-06-10 09:00:00", "2003-06-10 05:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 EDT", "2003-06-10 08:00:00", "2003-06-10 04:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 UT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 +0000 (UTC)", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 GMT+0800", "2003-06-09 20:00:00", "2003-06-09 16:00:00"},
    {"  Tue, 10 Jun 2003\n 04:00:00 GMT \r", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    // Without a zone, or with one the parser does not know: as written.
    {"Tue, 10 Jun 2003 04:00:00", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 XYZ", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"Tue, 10 Jun 03 04:00:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 03 04:00:00 +0800", "2003-06-09 20:00:00", "2003-06-09 16:00:00"},
    {"Tue Jun 10 04:00:00 PST 2003", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue Jun 10 04:00:00 CDT 2003", "2003-06-10 09:00:00", "2003-06-10 05:00:00"},
    {"Tue, 10 June 2003 04:00:00 EST", "2003-06-10 09:00:00", "2003-06-10 05:00:00"},
    // RFC 822 without the day name or the seconds.
    {"10 Jun 2003 04:00:00 +0000", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"10 Jun 03 04:00 PDT", "2003-06-10 11:00:00", "2003-06-10 07:00:00"},
    // ISO 8601 and W3C forms.
    {"2003-06-10T04:00:00Z", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"2003-06-10T04:00:00.123Z", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"2003-06-10T04:00:00+08:00", "2003-06-09 20:00:00", "2003-06-09 16:00:00"},
    {"2003-06-10T04:00:00.5-05:30", "2003-06-10 09:30:00", "2003-06-10 05:30:00"},
    {"2003-06-10T04:00:00", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"2003-06-10T04:00-05:00", "2003-06-10 09:00:00", "2003-06-10 05:00:00"},
    {"2003-06-10T04:00+01:00", "2003-06-10 03:00:00", "2003-06-09 23:00:00"},
    {"2003-06-10T04:00Z", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"2003-06-10 04:00:00+08:00", "2003-06-09 20:00:00", "2003-06-09 16:00:00"},
    {"2003-06-10 04:00:00.0 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"2003-06-10 04:00:00.250", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    // Nothing after the seconds: as written, all digits of the seconds kept.
    {"2003-06-10 04:00:00", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"2003-06-10 04:00:45", "2003-06-10 04:00:45", "2003-06-10 04:00:45"},
    {"2003-06-10 04:00:45 +0100", "2003-06-10 03:00:45", "2003-06-09 23:00:45"},
    // Bare dates: midnight as written.
    {"2003-06-10", "2003-06-10 00:00:00", "2003-06-10 00:00:00"},
    {"20030610", "2003-06-10 00:00:00", "2003-06-10 00:00:00"},
    {"-03-06", "2003-06-01 00:00:00", "2003-06-01 00:00:00"},
    {"-0306", "2003-06-01 00:00:00", "2003-06-01 00:00:00"},
    {"030610", "2003-06-10 00:00:00", "2003-06-10 00:00:00"},
    {"2003", "2003-01-01 00:00:00", "2003-01-01 00:00:00"},
    {"2003-06", "2003-06-01 00:00:00", "2003-06-01 00:00:00"},
    // The locale's short date form (US order in these tests).
    {"06/10/2003", "2003-06-10 00:00:00", "2003-06-10 00:00:00"},
    {"6/10/03 4:05 PM", "2003-06-10 16:05:00", "2003-06-10 16:05:00"},
    // Impossible values in a recognised form: the current time.
    {"Tue, 31 Jun 2003 04:00:00 GMT", "now", "now"},
    {"Tue, 10 Foo 2003 04:00:00 GMT", "now", "now"},
    {"2003-06-10T25:00:00Z", "now", "now"},
    {"2003-06-10T04:00:00+99:00", "now", "now"},
    {"2003-13-01", "now", "now"},
    // Nothing recognised: 0.
    {"", "0", "0"},
    {"yesterday", "0", "0"},
    {"Jun 2003 04:00:00 GMT", "0", "0"},
};

void CheckTable(bool newYork) {
    const LocaleDateFormat us = DateFormatFromPattern("%m/%d/%y");
    for (const DateCase& c : kCases) {
        const std::string expected = newYork ? c.newYork : c.utc;
        const TDateTime value = ParseFeedDate(c.text, us);
        if (expected == "now")
            EXPECT_TRUE(IsNow(value)) << c.text << " gave " << Format(value);
        else
            EXPECT_EQ(Format(value), expected) << c.text;
    }
}

TEST(FeedDate, TableInUtc) {
    ZoneGuard zone("UTC");
    CheckTable(false);
}

TEST(FeedDate, TableInNewYork) {
    ZoneGuard zone("America/New_York");
    CheckTable(true);
    // In winter the same zone is five hours behind.
    EXPECT_EQ(Format(ParseFeedDate("Wed, 10 Dec 2003 12:00:00 GMT", LocaleDateFormat{})),
              "2003-12-10 07:00:00");
}

TEST(FeedDate, LocaleFormats) {
    struct FormatCase {
        const char* pattern;
        const char* order;
        const char* separator;
    } formats[] = {
        {"%m/%d/%y", "MDY", "/"}, {"%d.%m.%Y", "DMY", "."}, {"%F", "YMD", "-"},
        {"%D", "MDY", "/"},       {"%Y年%m月%d日", "", ""}, {"%a %b %e %Y", "", ""},
        {"%d/%m/%Y", "DMY", "/"},
    };
    for (const FormatCase& f : formats) {
        const LocaleDateFormat format = DateFormatFromPattern(f.pattern);
        EXPECT_EQ(format.order, f.order) << f.pattern;
        EXPECT_EQ(format.separator, f.separator) << f.pattern;
    }
    ZoneGuard zone("UTC");
    EXPECT_EQ(Format(ParseFeedDate("10.06.2003 04:00:00", DateFormatFromPattern("%d.%m.%Y"))),
              "2003-06-10 04:00:00");
    EXPECT_EQ(Format(ParseFeedDate("2003-06-10 04:05", DateFormatFromPattern("%Y-%m-%d"))),
              "2003-06-10 04:05:00");
    // Without a locale form the slash date is not recognised.
    EXPECT_EQ(Format(ParseFeedDate("06/10/2003", LocaleDateFormat{})), "0");
    // An invalid locale date falls through to the patterns.
    EXPECT_EQ(Format(ParseFeedDate("2003", DateFormatFromPattern("%Y-%m-%d"))),
              "2003-01-01 00:00:00");
}

TEST(FeedDate, MonthsAndZones) {
    struct MonthCase {
        const char* text;
        const char* abbrev;
        const char* name;
    } months[] = {
        {"Jun", "06", "06"}, {"JUNE", "06", "06"}, {"dec", "12", "12"}, {"ma", "00", "03"},
        {"Foo", "00", "00"}, {"may", "05", "05"},  {"", "00", "01"},    {"xjanx", "01", "00"},
    };
    for (const MonthCase& m : months) {
        EXPECT_EQ(MonthFromAbbrev(m.text), m.abbrev) << m.text;
        EXPECT_EQ(MonthFromName(m.text), m.name) << m.text;
    }
    EXPECT_EQ(ZoneOffsetMinutes("PST"), -480);
    EXPECT_EQ(ZoneOffsetMinutes("+05:30"), 330);
    EXPECT_EQ(ZoneOffsetMinutes("-0800"), -480);
    EXPECT_EQ(ZoneOffsetMinutes("Z"), 0);
    EXPECT_EQ(ZoneOffsetMinutes("Mars"), std::nullopt);
}

TEST(FeedDate, FeedDateOrNowNeverFails) {
    ZoneGuard zone("UTC");
    EXPECT_EQ(FeedDateOrNow(""), 0);
    EXPECT_TRUE(IsNow(FeedDateOrNow("Tue, 31 Jun 2003 04:00:00 GMT")));
    EXPECT_EQ(Format(FeedDateOrNow("2003-06-10T04:00:00Z")), "2003-06-10 04:00:00");
    const std::string longText(1'000'000, '9');
    EXPECT_EQ(FeedDateOrNow(longText), 0);
    EXPECT_EQ(FeedDateOrNow(std::string("Tue, 10 Jun 2003 04:00:00 ") + std::string(100000, '+')),
              ParseFeedDate("Tue, 10 Jun 2003 04:00:00"));
}

} // namespace
} // namespace tw
