/*
 * Converts texts to and from the store's percent form and doubles a chosen character. Each
 * function makes one left-to-right pass over its input and builds a new string, leaving the input
 * untouched.
 */
#include "store/quote_sql.h"

namespace tw {

// With doubleQuotes set, "50% don't" becomes "50#1$; don''t". A text with none of the special
// characters is returned as a plain copy without building anything.
std::string QuoteSQL(std::string_view text, bool doubleQuotes) {
    // Every arriving item's fields pass through here: the runs between the characters that
    // change are copied whole.
    const std::string_view special = doubleQuotes ? std::string_view("%'") : std::string_view("%");
    std::size_t found = text.find_first_of(special);
    if (found == std::string_view::npos)
        return std::string(text);
    std::string result;
    result.reserve(text.size() + 8);
    std::size_t start = 0;
    while (found != std::string_view::npos) {
        result.append(text, start, found - start);
        if (text[found] == '%')
            result += kStoredPercent;
        else
            result += "''";
        start = found + 1;
        found = text.find_first_of(special, start);
    }
    result.append(text, start);
    return result;
}

// The search resumes just past each replaced form, so "#1$;#1$;" gives "%%". A text without the
// form comes back unchanged.
std::string RestorePercent(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(kStoredPercent, start);
        if (found == std::string_view::npos)
            break;
        result.append(text, start, found - start);
        result += '%';
        start = found + kStoredPercent.size();
    }
    result.append(text, start);
    return result;
}

// DoubleChar("a'b", '\'') gives "a''b". Any other character is copied as it is.
std::string DoubleChar(std::string_view text, char ch) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        result += c;
        if (c == ch)
            result += c;
    }
    return result;
}

} // namespace tw
