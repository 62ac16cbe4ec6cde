// JSON output of the command line: one object per command, printed on one line.
#pragma once

#include "platform/date_time.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tw::cli {

using Json = nlohmann::ordered_json;

// Prints `value` followed by a new line on standard output. Invalid UTF-8 in a text is
// replaced, never a reason to fail.
void PrintJson(const Json& value);

// "YYYY-MM-DD HH:MM:SS" for a local date-time; empty for 0.
std::string LocalTimeText(TDateTime value);
// ISO 8601 in UTC, "YYYY-MM-DDTHH:MM:SSZ", for a local date-time; empty for 0.
std::string UtcTimeText(TDateTime value);

} // namespace tw::cli
