// The comparison of dotted version numbers (see dotted_version.h).
#include "app/dotted_version.h"

#include <cctype>
#include <cstddef>

namespace tw {

namespace {

// One dotted part: its leading number and what follows it.
struct VersionPart {
    std::string_view digits; // without leading zeros
    std::string_view rest;
};

VersionPart SplitPart(std::string_view part) {
    std::size_t digitsEnd = 0;
    while (digitsEnd < part.size() && std::isdigit(static_cast<unsigned char>(part[digitsEnd])))
        ++digitsEnd;
    std::string_view digits = part.substr(0, digitsEnd);
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits == "0")
        digits = {};
    return {digits, part.substr(digitsEnd)};
}

std::string_view NextPart(std::string_view& text) {
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return part;
}

} // namespace

int CompareVersions(std::string_view left, std::string_view right) {
    while (!left.empty() || !right.empty()) {
        const VersionPart a = SplitPart(NextPart(left));
        const VersionPart b = SplitPart(NextPart(right));
        // Without leading zeros a longer number is the larger one.
        if (a.digits.size() != b.digits.size())
            return a.digits.size() < b.digits.size() ? -1 : 1;
        if (const int byDigits = a.digits.compare(b.digits); byDigits != 0)
            return byDigits < 0 ? -1 : 1;
        if (const int byRest = a.rest.compare(b.rest); byRest != 0)
            return byRest < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace tw
