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
    // Without a zone: as written. With one the parser does not know: UTC.
    {"Tue, 10 Jun 2003 04:00:00", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 XYZ", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 Mars/Olympus", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    // Two-digit years: 00 to 49 this century, 50 to 99 the last.
    {"Tue, 10 Jun 03 04:00:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Fri, 05 Nov 94 13:15:30 GMT", "1994-11-05 13:15:30", "1994-11-05 08:15:30"},
    {"Thu, 10 Jun 49 04:00:00 GMT", "2049-06-10 04:00:00", "2049-06-10 00:00:00"},
    {"Thu, 10 Jun 99 04:00:00", "1999-06-10 04:00:00", "1999-06-10 04:00:00"},
    // Zone names: military letters (read as UTC: their signs were defined the wrong way
    // round), North-American, European and Asian names (half-hour ones too), zone database
    // names (with their summer time), offsets with a Unicode minus or a name after them.
    {"Tue, 10 Jun 2003 04:00:00 A", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 M", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 N", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 y", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 IST", "2003-06-09 22:30:00", "2003-06-09 18:30:00"},
    {"Tue, 10 Jun 2003 04:00:00 IRST", "2003-06-10 00:30:00", "2003-06-09 20:30:00"},
    {"Tue, 10 Jun 2003 04:00:00 PT", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 CEST", "2003-06-10 02:00:00", "2003-06-09 22:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 JST", "2003-06-09 19:00:00", "2003-06-09 15:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 America/Los_Angeles", "2003-06-10 11:00:00", "2003-06-10 07:00:00"},
    {"2003-12-10T04:00:00 Europe/Berlin", "2003-12-10 03:00:00", "2003-12-09 22:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 Etc/GMT+5", "2003-06-10 09:00:00", "2003-06-10 05:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 ../../etc/passwd", "0", "0"},
    {"Tue, 10 Jun 2003 04:00:00 \u221208:00", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"2003-06-10T04:00:00\u221208:00", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 -0000", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 +0100 BST", "2003-06-10 03:00:00", "2003-06-09 23:00:00"},
    // RFC 822 written loosely: double blanks, a comma after the month, full names, no
    // seconds, comments, 24:05 as the next day's 00:05.
    {"Thu,  5 Jun 2003  04:00:00 GMT", "2003-06-05 04:00:00", "2003-06-05 00:00:00"},
    {"13 Feb, 2012 10:00 GMT", "2012-02-13 10:00:00", "2012-02-13 05:00:00"},
    {"Tuesday, 10 June 2003 04:00:00 +0200", "2003-06-10 02:00:00", "2003-06-09 22:00:00"},
    {"Tue, 10 Jun 2003 (local) 04:00:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 -0800 (PST)", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 -0800 (a (b) c)", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue, 10 Jun 03 04:00 -0800 (a (b) c) (d)", "2003-06-10 12:00:00", "2003-06-10 08:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 GMT (a \\) b)", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"Tue, 10 Jun 2003 04:00:00 (no zone)", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"Tue, 10 Jun 2003 24:05:00 GMT", "2003-06-11 00:05:00", "2003-06-10 20:05:00"},
    {"Tue, 10 Jun 2003 24:05:00", "2003-06-11 00:05:00", "2003-06-11 00:05:00"},
    {"6/10/03 24:05", "2003-06-11 00:05:00", "2003-06-11 00:05:00"},
    // RFC 850 and the C library's forms.
    {"Monday, 07-Nov-94 08:49:37 GMT", "1994-11-07 08:49:37", "1994-11-07 03:49:37"},
    {"Sun Jan  4 16:29:06 2004", "2004-01-04 16:29:06", "2004-01-04 16:29:06"},
    {"Sun Jul 15 01:16:00 +0000 2012", "2012-07-15 01:16:00", "2012-07-14 21:16:00"},
    {"Thu Aug 30 2012 17:26:16 +0200", "2012-08-30 15:26:16", "2012-08-30 11:26:16"},
    // Day and month names in other languages.
    {"Mi, 05 Nov 2014 19:24:38 +0100", "2014-11-05 18:24:38", "2014-11-05 13:24:38"},
    {"jeu., 02 avril 2020 00:00:00 +0200", "2020-04-01 22:00:00", "2020-04-01 18:00:00"},
    {"Do, 29 M\u00e4r 2018", "2018-03-29 00:00:00", "2018-03-29 00:00:00"},
    {"So., 13. Dez. 2026 09:00", "2026-12-13 09:00:00", "2026-12-13 09:00:00"},
    {"mi\u00e9, 10 jun 2003 04:00:00 GMT", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"mar, 10 giugno 2003 04:00", "2003-06-10 04:00:00", "2003-06-10 04:00:00"},
    {"sexta-feira, 10 outubro 2003", "2003-10-10 00:00:00", "2003-10-10 00:00:00"},
    {"di, 10 mrt 2015 10:00:00 +0100", "2015-03-10 09:00:00", "2015-03-10 05:00:00"},
    {"Fri, 10 Okt 2003 04:00:00 GMT", "2003-10-10 04:00:00", "2003-10-10 00:00:00"},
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
    // ISO 8601 basic forms, ordinal and week dates, the hour alone, a "Z" after an offset,
    // long fractions.
    {"19850412T101530", "1985-04-12 10:15:30", "1985-04-12 10:15:30"},
    {"19850412T101530Z", "1985-04-12 10:15:30", "1985-04-12 05:15:30"},
    {"1985-102", "1985-04-12 00:00:00", "1985-04-12 00:00:00"},
    {"2003-335", "2003-12-01 00:00:00", "2003-12-01 00:00:00"},
    {"03335", "2003-12-01 00:00:00", "2003-12-01 00:00:00"},
    {"03-335", "2003-12-01 00:00:00", "2003-12-01 00:00:00"},
    {"03-12-31", "2003-12-31 00:00:00", "2003-12-31 00:00:00"},
    {"03-12-31T04:00:00Z", "2003-12-31 04:00:00", "2003-12-30 23:00:00"},
    {"1985-W15-5", "1985-04-12 00:00:00", "1985-04-12 00:00:00"},
    {"1985W155T1015+0100", "1985-04-12 09:15:00", "1985-04-12 04:15:00"},
    {"2008-12-30T13", "2008-12-30 13:00:00", "2008-12-30 13:00:00"},
    {"2003-06-10T04:00:00+01:00Z", "2003-06-10 03:00:00", "2003-06-09 23:00:00"},
    {"2003-06-10T04:00:00.123456789+01:00", "2003-06-10 03:00:00", "2003-06-09 23:00:00"},
    // Unix timestamps, in seconds or milliseconds.
    {"1055217600", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
    {"1055217600000", "2003-06-10 04:00:00", "2003-06-10 00:00:00"},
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
    // Fields that are no calendar value, and a time or zone that is none: no date.
    {"2003-13-01", "0", "0"},
    {"1985-W54-1", "0", "0"},
    {"Tue, 32 Jun 2003 04:00:00 GMT", "0", "0"},
    {"2003-06-32T04:00:00Z", "0", "0"},
    {"Sun, 16 Dec 2012 1:2:3:4 GMT", "0", "0"},
    {"Tue, 10 Jun 2003 04:00:00 +zz:00", "0", "0"},
    {"Tue, 10 Jun 2003 04:00:00 +00:zz", "0", "0"},
    {"13 Feb, 2012 10:00 GMT extra", "0", "0"},
    {"Tue, 10 Jun 2003 04:00:00 -0800 (never closed", "0", "0"},
    {"2013-01-28T11:30:00-06:00Textra", "0", "0"},
    {"2013-01-28T11:30:00-06:00 extra", "0", "0"},
    {"2013-01-28T11:30:00Textra", "0", "0"},
    {"03-12", "0", "0"},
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
    EXPECT_EQ(ZoneOffsetMinutes("A"), 0);
    EXPECT_EQ(ZoneOffsetMinutes("IRST"), 210);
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
              0);
}

} // namespace
} // namespace tw
