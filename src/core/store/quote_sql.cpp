#include "store/quote_sql.h"

namespace tw {

std::string QuoteSQL(std::string_view text, bool doubleQuotes) {
    std::string result;
    result.reserve(text.size());
    for (char ch : text) {
        if (ch == '%')
            result += kStoredPercent;
        else if (ch == '\'' && doubleQuotes)
            result += "''";
        else
            result += ch;
    }
    return result;
}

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
