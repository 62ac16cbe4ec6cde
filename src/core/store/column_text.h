// Reading one column of the current row of a prepared statement, shared by TliteDB and
// TResultData. Internal to the store: nothing outside src/core/store includes it.
#pragma once

#include <charconv>
#include <cstddef>
#include <sqlite3.h>
#include <string_view>

namespace tw {

// Room for the text of one REAL value.
struct TFloatText {
    char chars[32];
};

// The column's bytes: a blob as stored, any other value as SQLite's text for it; empty for
// NULL. SQLite writes a REAL with 15 significant digits, which loses the last digits of a
// time kept at full precision; such a value gets the shortest text that reads back as the
// same number, written into `floatText`. The view lives until the statement steps, resets or
// is finalised, and while `floatText` does.
inline std::string_view ColumnBytes(sqlite3_stmt* statement, int column, TFloatText& floatText) {
    const bool isFloat = sqlite3_column_type(statement, column) == SQLITE_FLOAT;
    // Asked before the text conversion below, which makes the type undefined afterwards.
    const double value = isFloat ? sqlite3_column_double(statement, column) : 0.0;
    const void* data = sqlite3_column_type(statement, column) == SQLITE_BLOB
                           ? sqlite3_column_blob(statement, column)
                           : static_cast<const void*>(sqlite3_column_text(statement, column));
    // The byte count must be asked after the conversion above.
    const int length = sqlite3_column_bytes(statement, column);
    if (!data || length <= 0)
        return {};
    const std::string_view text(static_cast<const char*>(data), static_cast<std::size_t>(length));
    if (!isFloat)
        return text;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size() && parsed == value)
        return text; // exact already, and in SQLite's own form ("5.0")
    const auto written =
        std::to_chars(floatText.chars, floatText.chars + sizeof floatText.chars, value);
    if (written.ec != std::errc())
        return text;
    return {floatText.chars, static_cast<std::size_t>(written.ptr - floatText.chars)};
}

} // namespace tw
