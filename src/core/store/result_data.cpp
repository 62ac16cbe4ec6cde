/*
 * Holds a query's result in memory. TResultData::AppendRow copies each row of a sqlite3 statement
 * into one heap block per TRowData, fixing the column types from the first row. A block is a
 * header of 4-byte end offsets, one per column, followed by all column texts back to back. Readers
 * get a column as a string_view into that block and parse numbers from its text with
 * std::from_chars. First, Last and Next move a current index and set the bof_ and eof_ flags.
 */
#include "store/result_data.h"

#include "platform/errors.h"
#include "store/column_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace tw {

// The texts start right after the header of ColumnCount() 4-byte ends.
const char* TRowData::Chars() const {
    return block_.get() + sizeof(std::uint32_t) * static_cast<std::size_t>(owner_->ColumnCount());
}

bool TRowData::ValidColumn(int column) const {
    return column >= 0 && column < owner_->ColumnCount();
}

// Read with memcpy instead of through a cast char pointer, which keeps within the aliasing rules.
// There is no bounds check, so callers test ValidColumn first.
std::uint32_t TRowData::End(int column) const {
    std::uint32_t end = 0;
    std::memcpy(&end, block_.get() + sizeof end * static_cast<std::size_t>(column), sizeof end);
    return end;
}

// A column starts where the previous one ends. For texts "ab", "" and "xyz" the ends are 2, 2, 5,
// so column 2 starts at 2 with length 3.
int TRowData::Offset(int column) const {
    if (!ValidColumn(column) || column == 0)
        return 0;
    return static_cast<int>(End(column - 1));
}

int TRowData::ColumnLength(int column) const {
    if (!ValidColumn(column))
        return 0;
    return static_cast<int>(End(column)) - Offset(column);
}

std::string_view TRowData::Text(int column) const {
    if (!ValidColumn(column))
        return {};
    return {Chars() + Offset(column), static_cast<std::size_t>(ColumnLength(column))};
}

// Only for a column typed integer in the first row is a text that parses whole reprinted by
// std::to_string. Any other text is returned as stored.
std::string TRowData::Value(int column) const {
    const std::string_view text = Text(column);
    if (owner_->ColumnType(column) == ctInteger) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size())
            return std::to_string(number);
    }
    return std::string(text);
}

// "3.0" parses as 3 and stops at '.', so it goes through AsFloat and is cut toward zero ("-2.7"
// gives -2). "1e3" gives 1000 the same way. Empty, non-numeric or out-of-range text gives the
// fallback.
std::int64_t TRowData::AsInteger(int column, std::int64_t fallback) const {
    const std::string_view text = Text(column);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || text.empty())
        return fallback;
    // A float-typed value such as "3.0" still reads as its whole part.
    if (end != text.data() + text.size()) {
        const double value = AsFloat(column, static_cast<double>(fallback));
        return static_cast<std::int64_t>(value);
    }
    return number;
}

// The whole text must parse, and from_chars ignores the locale, so "3,5" gives the fallback.
double TRowData::AsFloat(int column, double fallback) const {
    const std::string_view text = Text(column);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || text.empty() || end != text.data() + text.size())
        return fallback;
    return number;
}

// An empty result sets both flags and leaves current_ as it was.
void TResultData::First() {
    if (rows_.empty()) {
        bof_ = eof_ = true;
        return;
    }
    current_ = 0;
}

void TResultData::Last() {
    if (rows_.empty()) {
        bof_ = eof_ = true;
        return;
    }
    current_ = RecordCount() - 1;
}

// On the last row current_ stays put and only eof_ is set.
void TResultData::Next() {
    if (current_ < RecordCount() - 1)
        ++current_;
    else
        eof_ = true;
}

// An index out of range gives null instead of throwing.
const TRowData* TResultData::Row(int index) const {
    if (index < 0 || index >= RecordCount())
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

// A column out of range reports ctNull.
int TResultData::ColumnType(int column) const {
    if (column < 0 || column >= ColumnCount())
        return ctNull;
    return columnTypes_[static_cast<std::size_t>(column)];
}

// Storage types are read only from the first row. A later row with another type still reports the
// first row's type.
void TResultData::AppendRow(sqlite3_stmt* statement) {
    if (rows_.empty()) {
        const int count = sqlite3_column_count(statement);
        columnTypes_.resize(static_cast<std::size_t>(count));
        for (int column = 0; column < count; ++column)
            columnTypes_[static_cast<std::size_t>(column)] = sqlite3_column_type(statement, column);
    }
    const std::size_t count = columnTypes_.size();
    // Fetch every column first (the pointers stay valid until the next step), then copy them
    // once into a block sized for the whole row.
    std::string_view small[16];
    TFloatText smallFloats[16];
    std::vector<std::string_view> large;
    std::vector<TFloatText> largeFloats;
    std::string_view* values = small;
    TFloatText* floats = smallFloats;
    if (count > std::size(small)) {
        large.resize(count);
        largeFloats.resize(count);
        values = large.data();
        floats = largeFloats.data();
    }
    std::size_t total = 0;
    for (std::size_t column = 0; column < count; ++column) {
        values[column] = ColumnBytes(statement, static_cast<int>(column), floats[column]);
        total += values[column].size();
    }
    // The ends are stored as uint32, so a row over that many bytes cannot be indexed.
    if (total > UINT32_MAX)
        throw Error("a result row longer than 4 GiB cannot be held");
    const std::size_t header = sizeof(std::uint32_t) * count;
    // The bytes are left uninitialised, since the loop below writes every header end and every
    // text byte.
    auto block = std::make_unique_for_overwrite<char[]>(header + total);
    char* chars = block.get() + header;
    std::size_t offset = 0;
    for (std::size_t column = 0; column < count; ++column) {
        // An empty view's data may be null, and memcpy with a null pointer is undefined even for
        // zero bytes.
        if (!values[column].empty())
            std::memcpy(chars + offset, values[column].data(), values[column].size());
        offset += values[column].size();
        const auto end = static_cast<std::uint32_t>(offset);
        std::memcpy(block.get() + sizeof end * column, &end, sizeof end);
    }
    rows_.emplace_back(*this, std::move(block));
}

} // namespace tw
