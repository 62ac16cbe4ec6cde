#include "json_output.h"

#include <cstdio>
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

} // namespace tw::cli
