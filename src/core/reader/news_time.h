// The short time text of the news pages: "Today 9:05", "Yesterday 18:30", a weekday within
// the last week, else the full date and time.
#pragma once

#include "platform/date_time.h"

#include <array>
#include <string>

namespace tw {

// Today, Yesterday, then Monday to Sunday (language texts 1300 to 1308 of "System").
using TDayNames = std::array<std::string, 9>;
TDayNames LoadDayNames();

// The time text of `value` with `now` as the current local time: empty below 2000.0 (an
// unset time); within the last six days the day's name (Today, Yesterday or the weekday),
// a blank and "H:MM"; older times as "YYYY-MM-DD H:MM:SS" (the time left out at exactly
// midnight). A value that cannot be formatted gives the text of `now`.
std::string FormatNewsTime(TDateTime value, const TDayNames& names, TDateTime now);
inline std::string FormatNewsTime(TDateTime value, const TDayNames& names) {
    return FormatNewsTime(value, names, Now());
}

} // namespace tw
