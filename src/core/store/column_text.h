// Reading one column of the current row of a prepared statement, shared by TliteDB and
// TResultData. Internal to the store: nothing outside src/core/store includes it.
#pragma once

#include <cstddef>
#include <sqlite3.h>
#include <string_view>

namespace tw {

// The column's bytes: a blob as stored, any other value as SQLite's text for it; empty for
// NULL. The view lives until the statement steps, resets or is finalised.
inline std::string_view ColumnBytes(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_type(statement, column) == SQLITE_BLOB
                           ? sqlite3_column_blob(statement, column)
                           : static_cast<const void*>(sqlite3_column_text(statement, column));
    // The byte count must be asked after the conversion above.
    const int length = sqlite3_column_bytes(statement, column);
    if (!data || length <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(length)};
}

} // namespace tw
