/*
 * Formats command output: PrintJson writes one compact JSON line with invalid UTF-8 replaced, and
 * the two time helpers render a TDateTime as local or UTC text, both empty for 0.
 */
#include "json_output.h"

#include <cstdio>
#include <ctime>
#include <iostream>

namespace tw::cli {

void PrintJson(const Json& value) {
    std::cout << value.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string LocalTimeText(TDateTime value) {
    if (value == 0)
        return {};
    const DateTimeFields f = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

std::string UtcTimeText(TDateTime value) {
    if (value == 0)
        return {};
    const std::time_t seconds = ToUnixTimeLocal(value);
    std::tm utc{};
    // A failed conversion also gives empty text, as 0 does.
    if (!gmtime_r(&seconds, &utc))
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace tw::cli
