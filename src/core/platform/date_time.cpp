/*
 * Converts between calendar fields and the day-count date-time. The civil-date routines map a date
 * to days since 1970, and kUnixEpochDays shifts that count to the 1899-12-30 base. The time of day
 * is stored as a fraction of 86,400,000 milliseconds. Encoding checks every field first, while
 * decoding rounds the fraction to whole milliseconds and carries a full day into the date. Now,
 * Today and the Unix-time conversions go through localtime_r or mktime, so their results follow
 * the process's time zone.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>

namespace tw {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (Howard Hinnant's
// days_from_civil).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March so that the leap day comes last; January and February belong to
    // the previous year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy counts days from 1 March: 1 March gives 0 and 1 January gives (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080 =
    // 719468. The subtraction therefore yields 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

} // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return false;
    // For example, 1970-01-01 12:00 gives days 25569 and fraction 0.5, so the value is 25569.5.
    const double days = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpochDays;
    // Below zero the fraction is subtracted, so 1899-12-29 06:00 becomes -1.25, not -0.75.
    const double fraction =
        (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the Windows format keeps it.
    out = days >= 0 ? days + fraction : days - fraction;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    // An invalid date leaves the value at 0, which decodes as 1899-12-30.
    TryEncodeDateTime(year, month, day, 0, 0, 0, 0, value);
    return value;
}

DateTimeFields DecodeDateTime(TDateTime value) {
    DateTimeFields f;
    double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    long long ms = std::llround(fraction * 86400000.0);
    // Rounding can reach a whole day when the value lies within half a millisecond of the next
    // midnight. The day is then carried away from zero, matching the sign rule of the encoding.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += value >= 0 ? 1 : -1;
    }
    const long long days = static_cast<long long>(whole) - static_cast<long long>(kUnixEpochDays);
    CivilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(ms / 3600000);
    f.minute = static_cast<int>(ms / 60000 % 60);
    f.second = static_cast<int>(ms / 1000 % 60);
    f.millisecond = static_cast<int>(ms % 1000);
    // 1970-01-01 was a Thursday.
    f.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);
    // dayOfWeek adds 7 before the final % because % of a negative count is negative. For
    // 1969-12-31, days=-1 gives (−1+7+4)%7 = 3, Wednesday.
    return f;
}

TDateTime FromUnixTimeLocal(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    TDateTime value = 0;
    // Seconds are the finest unit kept; an instant that localtime_r cannot place leaves the value
    // at 0.
    TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, 0, value);
    return value;
}

std::time_t ToUnixTimeLocal(TDateTime value) {
    const DateTimeFields f = DecodeDateTime(value);
    std::tm local{};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // -1 lets mktime decide whether daylight saving applies; it also settles local times that
    // repeat or do not exist. mktime returns -1 when it cannot represent the time.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The milliseconds come from the same clock reading as the seconds, so the two never straddle
    // a second boundary.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    TDateTime value = 0;
    TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(ms), value);
    return value;
}

// trunc drops the time of day; for every date after 1899-12-30 that is midnight of the same day.
TDateTime Today() { return std::trunc(Now()); }

} // namespace tw
