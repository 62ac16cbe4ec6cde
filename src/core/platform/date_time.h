// Date-times as the program keeps them: days since 30 December 1899 with the time of day
// as a fraction, in local time (the store, the settings file and the counts cache use it).
#pragma once

#include <ctime>

namespace tw {

using TDateTime = double;

// Days between 1899-12-30 and 1970-01-01.
inline constexpr double kUnixEpochDays = 25569.0;

TDateTime Now();

// Builds a date-time from calendar fields; false when a field is out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);

struct DateTimeFields {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 0; // 0 Sunday .. 6 Saturday
};
DateTimeFields DecodeDateTime(TDateTime value);

// Conversions between a point in time (UTC seconds) and a local date-time.
TDateTime FromUnixTimeLocal(std::time_t seconds);
std::time_t ToUnixTimeLocal(TDateTime value);

// Today's date at midnight.
TDateTime Today();

} // namespace tw
