// A fully read result set of the news store (TResultData) and its rows (TRowData). Lists and
// the tree rely on having every row in memory (RecordCount needs no second query). A row
// keeps the texts of all its columns back to back in one block, so reading a result copies
// each value exactly once, out of the engine into that block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace tw {

class TliteDB;
class TResultData;

// Column types, as the engine's storage class of the column in the first row.
enum TSQLColumnType : int { ctInteger = 1, ctFloat = 2, ctText = 3, ctBlob = 4, ctNull = 5 };

class TRowData {
public:
    // The column's text. In a column typed integer the text is read as a number and written
    // again, so a stored "007" reads "7"; a text that is not a number is returned unchanged.
    std::string Value(int column) const;
    // The column's stored bytes, untouched (valid as long as the result set lives).
    std::string_view Text(int column) const;
    // The column as a number; `fallback` when it is empty or not a number.
    std::int64_t AsInteger(int column, std::int64_t fallback = 0) const;
    double AsFloat(int column, double fallback = 0.0) const;
    // Length in bytes of the column's text, and where it starts in the row's text.
    int ColumnLength(int column) const;
    int Offset(int column) const;
    const TResultData& Owner() const { return *owner_; }

    TRowData(const TResultData& owner, std::unique_ptr<char[]> block)
        : owner_(&owner), block_(std::move(block)) {}

private:
    // Where column `column` ends in the row's text.
    std::uint32_t End(int column) const;
    const char* Chars() const;
    bool ValidColumn(int column) const;

    const TResultData* owner_;
    // The end offset of every column (as many as the result has columns), then the texts.
    std::unique_ptr<char[]> block_;
};

class TResultData {
public:
    explicit TResultData(TliteDB& connection) : connection_(&connection) {}
    TResultData(const TResultData&) = delete;
    TResultData& operator=(const TResultData&) = delete;

    void First();
    void Last();
    void Next();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }

    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // The row at `index`; nullptr when the index is out of range.
    const TRowData* Row(int index) const;
    // The row at the current index; nullptr when there is none.
    const TRowData* Current() const { return Row(current_); }
    int CurrentIndex() const { return current_; }
    // The type recorded from the first row (ctNull for an index out of range).
    int ColumnType(int column) const;
    // 0 until a first row was read.
    int ColumnCount() const { return static_cast<int>(columnTypes_.size()); }
    TliteDB& Connection() const { return *connection_; }

    std::vector<TRowData>::const_iterator begin() const { return rows_.begin(); }
    std::vector<TRowData>::const_iterator end() const { return rows_.end(); }

private:
    friend class TliteDB;
    // Reads the statement's current row; the first one fixes the column count and types.
    void AppendRow(sqlite3_stmt* statement);

    TliteDB* connection_;
    std::vector<TRowData> rows_;
    std::vector<int> columnTypes_;
    int current_ = 0;
    bool eof_ = false;
    bool bof_ = false;
};

} // namespace tw
