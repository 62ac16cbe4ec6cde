// The store's own text conventions. A "%" in a stored text is kept as the four characters
// "#1$;" (older stores and every reader rely on it), and a text that must stay part of a
// statement (a saved condition) has its single quotes doubled. Values bound as parameters
// need only the percent replacement: QuoteSQL(text, false).
#pragma once

#include <string>
#include <string_view>

namespace tw {

// The form in which the store keeps a percent sign.
inline constexpr std::string_view kStoredPercent = "#1$;";

// Replaces every "%" by "#1$;"; with `doubleQuotes` set, then doubles every single quote.
std::string QuoteSQL(std::string_view text, bool doubleQuotes);

// Replaces every "#1$;" by "%".
std::string RestorePercent(std::string_view text);

// The text with every occurrence of `ch` doubled.
std::string DoubleChar(std::string_view text, char ch);

} // namespace tw
