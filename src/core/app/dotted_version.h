// Dotted version numbers ("1.62", "1.100", "1.00"), compared part by part as numbers: the
// program's release against the update server's answer, and the data version of a news
// store against the one this build writes.
#pragma once

#include <string_view>

namespace tw {

// Compares dotted version numbers part by part as numbers ("1.100" after "1.62", "1.62" the
// same as "1.62.0", "1.00" the same as "1.0"); a part's trailing text after its digits breaks
// ties as text. Negative, 0 or positive, as left is before, the same as or after right.
int CompareVersions(std::string_view left, std::string_view right);

} // namespace tw
