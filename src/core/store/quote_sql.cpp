#include "store/quote_sql.h"

#include <algorithm>

namespace tw {

namespace {

// The position of the next '%' (and of the next quote when `quotes`) from `from` on, for
// `from` growing: each character is looked for with a memchr over the rest of the text, and
// a position found is kept until the scan passes it (a set of characters would cost a
// lookup per byte).
class TSpecialScan {
public:
    TSpecialScan(std::string_view text, bool quotes)
        : text_(text), percent_(text.find('%')),
          quote_(quotes ? text.find('\'') : std::string_view::npos) {}

    std::size_t Next(std::size_t from) {
        if (percent_ != std::string_view::npos && percent_ < from)
            percent_ = text_.find('%', from);
        if (quote_ != std::string_view::npos && quote_ < from)
            quote_ = text_.find('\'', from);
        return std::min(percent_, quote_);
    }

private:
    std::string_view text_;
    std::size_t percent_;
    std::size_t quote_;
};

} // namespace

std::string QuoteSQL(std::string_view text, bool doubleQuotes) {
    // Every arriving item's fields pass through here: the runs between the characters that
    // change are copied whole.
    TSpecialScan scan(text, doubleQuotes);
    std::size_t found = scan.Next(0);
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
        found = scan.Next(start);
    }
    result.append(text, start);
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
