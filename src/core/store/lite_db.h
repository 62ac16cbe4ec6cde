// TliteDB: one connection to the news store and the statement operations every part of the
// program reads and writes through. Values are always bound as parameters; the "...Fmt"
// forms accept integer arguments only (see sql_param.h). A connection and the results it
// produces belong to one thread at a time; workers open their own connection with Clone.
//
// The store runs in WAL journal mode with synchronous=NORMAL: readers are never blocked by
// the one writer, and a power cut can lose the last commits but never corrupts the file.
// A connection that finds the store locked by another writer waits (a bounded busy
// timeout) instead of spinning; when the wait runs out the caller gets a DatabaseError.
#pragma once

#include "platform/errors.h"
#include "store/result_data.h"
#include "store/sorted_text_list.h"
#include "store/sql_param.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tw {

// The current row of a statement that SQLForEachRow steps through; valid only inside the
// callback. Texts are the stored bytes (NULL reads empty; a REAL reads as the engine's own
// 15-digit text, so read times with AsFloat), integers the engine's conversion.
class TRowView {
public:
    explicit TRowView(sqlite3_stmt* statement) : statement_(statement) {}
    std::string_view Text(int column) const;
    std::int64_t AsInteger(int column) const; // the engine's conversion
    // 0 for NULL and for a text that is not wholly a number.
    double AsFloat(int column) const;

private:
    sqlite3_stmt* statement_;
};

// An engine error; the message is the engine's error text, `Code` its (extended) result code.
class DatabaseError : public Error {
public:
    DatabaseError(const std::string& message, int code) : Error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

class TliteDB {
public:
    // How long a statement waits for another connection's write lock before failing.
    static constexpr int kDefaultBusyTimeoutMs = 10000;

    TliteDB() = default;
    ~TliteDB();
    TliteDB(const TliteDB&) = delete;
    TliteDB& operator=(const TliteDB&) = delete;

    // Connection settings; they take effect at the next Connect.
    void SetDefaultDir(std::string folder) { defaultDir_ = std::move(folder); }
    void SetDatabase(std::string name) { database_ = std::move(name); }
    void SetDefaultExt(std::string extension) { defaultExt_ = std::move(extension); }
    const std::string& DefaultDir() const { return defaultDir_; }
    const std::string& Database() const { return database_; }
    const std::string& DefaultExt() const { return defaultExt_; }
    // The store file the settings name: folder + name (+ the default extension when the name
    // has none).
    std::string FilePath() const;

    // A read-only connection never writes, and opens a store in a folder it cannot write to:
    // first as usual, and when the engine cannot set up its shared-memory index there (a WAL
    // store whose -shm file is missing and cannot be made), as an immutable file. Takes effect
    // at the next Connect; clones keep it.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool ReadOnly() const { return readOnly_; }

    void SetBusyTimeout(int milliseconds);
    int BusyTimeout() const { return busyTimeoutMs_; }

    // Opens the file (creating it when missing) in WAL mode; read-only: opens it as it is.
    // Throws DatabaseError.
    void Connect();
    void Disconnect();
    bool Connected() const { return handle_ != nullptr; }

    // Runs the statement with its values; returns the number of rows it changed. Without
    // values the text may hold several statements, run one after another.
    int SQLExec(std::string_view sql, SQLArgs args = {});
    template <detail::FormatInt... Args>
    int SQLExecFmt(IntFormat<std::type_identity_t<Args>...> format, Args... args) {
        return SQLExec(FormatIntSQL<Args...>(format, args...));
    }

    // All rows with all columns. Never null.
    std::unique_ptr<TResultData> SQLQuery(std::string_view sql, SQLArgs args = {});
    template <detail::FormatInt... Args>
    std::unique_ptr<TResultData> SQLQueryFmt(IntFormat<std::type_identity_t<Args>...> format,
                                             Args... args) {
        return SQLQuery(FormatIntSQL<Args...>(format, args...));
    }

    // Like SQLQuery, but any failure gives nullptr instead of an error.
    std::unique_ptr<TResultData> SQLDataSet(std::string_view sql, SQLArgs args = {}) noexcept;

    // The first column of every row as text (NULL as ""), sorted, without duplicates, letter
    // case ignored. A statement with more than one column is a programming error: it is
    // reported once and the operation ends with SilentAbort.
    TSortedTextList SQLOpen(std::string_view sql, SQLArgs args = {});
    template <detail::FormatInt... Args>
    TSortedTextList SQLOpenFmt(IntFormat<std::type_identity_t<Args>...> format, Args... args) {
        return SQLOpen(FormatIntSQL<Args...>(format, args...));
    }

    // The text of the first column of the first row; `fallback` when there is no row or
    // the value is NULL.
    std::string SQLValue(std::string_view sql, SQLArgs args, std::string_view fallback);
    template <detail::FormatInt... Args>
    std::string SQLValueFmt(IntFormat<std::type_identity_t<Args>...> format,
                            std::string_view fallback, Args... args) {
        return SQLValue(FormatIntSQL<Args...>(format, args...), {}, fallback);
    }
    // The same read as a number (`fallback` also when the text is not a number).
    std::int64_t SQLValueInt(std::string_view sql, SQLArgs args, std::int64_t fallback);

    // Runs a query and hands each row to `row` as it is read, keeping nothing: for reads too
    // large to hold twice (a result set and what is built from it). Returns the rows read.
    int SQLForEachRow(std::string_view sql, SQLArgs args,
                      const std::function<void(const TRowView&)>& row);

    // The raw bytes of the first column of the first row; empty when there is no row.
    std::string SQLBlob(std::string_view sql, SQLArgs args = {});

    // A new, connected connection to the same file with the same settings.
    std::unique_ptr<TliteDB> Clone() const;

    // Transactions. Start takes the write lock at once ("begin immediate"), so a writer
    // waits for another writer at the start instead of failing half-way.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    std::int64_t LastInsertRowId() const;
    // The engine's handle, for the few operations this layer does not wrap.
    sqlite3* Handle() const { return handle_; }

private:
    class Statement;
    // Prepares the first statement of `sql`; `rest` receives the text after it.
    Statement PrepareFirst(std::string_view sql, std::string_view& rest);
    // Prepares the one statement of `sql` and binds the values.
    Statement Prepare(std::string_view sql, SQLArgs args);
    void EnsureConnected();
    [[noreturn]] void Fail(int code) const;
    void ConnectReadOnly(const std::string& path);
    void ClearStatementCache() noexcept;

    std::string defaultDir_;
    std::string database_;
    std::string defaultExt_ = ".db";
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
    bool readOnly_ = false;
    sqlite3* handle_ = nullptr;
    // Prepared statements by their text; the text holds no values, so the same operation
    // reuses its statement. Bounded; cleared when the connection closes.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statementCache_;
};

// Runs a block of statements in one transaction: commits in Commit(), rolls back when left
// without it (an exception on the way).
class TTransaction {
public:
    explicit TTransaction(TliteDB& db) : db_(db) { db_.StartTransaction(); }
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TliteDB& db_;
    bool done_ = false;
};

} // namespace tw
