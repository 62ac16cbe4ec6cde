/*
 * Formats the times of news items. Times from today, yesterday and the four days before read as a
 * day name plus the hour and minute; older times and times outside the representable range are
 * written as a numeric date. LoadDayNames reads the nine names from the language texts with
 * English fallbacks, and FormatNewsTime takes those names and the current time from its caller.
 */
#include "reader/news_time.h"

#include "app/lang_text.h"

#include <cmath>
#include <cstdio>

namespace tw {

namespace {

// Dates from year 1 to 9999 are what the date-time encoding covers.
constexpr double kFirstDay = -693593.0;
// Exclusive upper bound for Formattable.
constexpr double kLastDay = 2958466.0;

bool Formattable(TDateTime value) {
    return std::isfinite(value) && value >= kFirstDay && value < kLastDay;
}

// A time of exactly midnight prints only year-month-day; otherwise the hour is unpadded, as in "
// 9:05:00".
std::string DateTimeText(TDateTime value) {
    const DateTimeFields fields = DecodeDateTime(value);
    char text[64];
    if (fields.hour == 0 && fields.minute == 0 && fields.second == 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.year, fields.month, fields.day);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %d:%02d:%02d", fields.year, fields.month,
                      fields.day, fields.hour, fields.minute, fields.second);
    return text;
}

} // namespace

TDayNames LoadDayNames() {
    static const char* const kBuiltIn[9] = {"Today",   "Yesterday", "Monday",
                                            "Tuesday", "Wednesday", "Thursday",
                                            "Friday",  "Saturday",  "Sunday"};
    TDayNames names;
    for (int i = 0; i < 9; ++i)
        names[static_cast<size_t>(i)] = LangText("System", std::to_string(1300 + i), kBuiltIn[i]);
    return names;
}

std::string FormatNewsTime(TDateTime value, const TDayNames& names, TDateTime now) {
    // Finite values below 2000 give empty text. NaN and infinities fail the finiteness test and go
    // on, so they, like out-of-range values, show the current time's date instead.
    if (!(value >= 2000.0) && std::isfinite(value))
        return {};
    if (!Formattable(value))
        return Formattable(now) ? DateTimeText(now) : std::string();
    const double day = std::floor(value);
    const double today = std::floor(now);
    // Days more than six before today get the full date, so the weekday names cover only today - 6
    // to today - 2.
    if (day < today - 6)
        return DateTimeText(value);
    const DateTimeFields fields = DecodeDateTime(value);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " %d:%02d", fields.hour, fields.minute);
    if (day == today)
        return names[0] + suffix;
    if (day == today - 1)
        return names[1] + suffix;
    // dayOfWeek counts from Sunday (0); the names from Monday.
    const int fromMonday = (fields.dayOfWeek + 6) % 7;
    return names[static_cast<size_t>(2 + fromMonday)] + suffix;
}

} // namespace tw
