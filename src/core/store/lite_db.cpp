#include "store/lite_db.h"

#include "app/message_box.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "store/column_text.h"

#include <charconv>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace tw {

namespace {

// Prepared statements kept per connection; more distinct texts than this empty the cache.
constexpr std::size_t kStatementCacheLimit = 64;

// True when the rest of a statement text holds no further statement.
bool IsBlankTail(std::string_view rest) {
    for (char ch : rest) {
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != ';')
            return false;
    }
    return true;
}

} // namespace

// A prepared statement in use. Leaving it resets the statement and drops its values; a
// statement that is not in the cache is finalized.
class TliteDB::Statement {
public:
    Statement(TliteDB& db, sqlite3_stmt* statement, bool cached)
        : db_(&db), statement_(statement), cached_(cached) {}
    Statement(Statement&& other) noexcept
        : db_(other.db_), statement_(other.statement_), cached_(other.cached_) {
        other.statement_ = nullptr;
    }
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            Release();
            db_ = other.db_;
            statement_ = other.statement_;
            cached_ = other.cached_;
            other.statement_ = nullptr;
        }
        return *this;
    }
    ~Statement() { Release(); }

    sqlite3_stmt* get() const { return statement_; }

    // True for a row, false when the statement is done. A locked store was already waited
    // for by the busy timeout; what the engine reports then is an error for the caller.
    bool Step() {
        if (!statement_)
            return false;
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        db_->Fail(result);
    }

private:
    void Release() noexcept {
        if (!statement_)
            return;
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        if (!cached_)
            sqlite3_finalize(statement_);
        statement_ = nullptr;
    }

    TliteDB* db_;
    sqlite3_stmt* statement_;
    bool cached_;
};

TliteDB::~TliteDB() {
    Disconnect();
}

std::string TliteDB::FilePath() const {
    std::string name = database_;
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (!defaultExt_.empty() &&
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
        name += defaultExt_.front() == '.' ? defaultExt_ : "." + defaultExt_;
    if (!name.empty() && name.front() == '/')
        return name;
    return defaultDir_.empty() ? name : EnsureTrailingSlash(defaultDir_) + name;
}

void TliteDB::SetBusyTimeout(int milliseconds) {
    busyTimeoutMs_ = milliseconds < 0 ? 0 : milliseconds;
    if (handle_)
        sqlite3_busy_timeout(handle_, busyTimeoutMs_);
}

namespace {

// A file name as an SQLite URI path: the characters the URI syntax gives a meaning are
// percent-encoded.
std::string UriPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : path) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '%' || ch == '?' || ch == '#' || byte < 0x20 || byte >= 0x7F) {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        } else {
            uri += ch;
        }
    }
    return uri;
}

} // namespace

void TliteDB::ConnectReadOnly(const std::string& path) {
    // Tried in order: the file as it is (shared with a writer that may be at work), then,
    // in a folder where the WAL index cannot be made, as an immutable file.
    const std::string uris[] = {UriPath(path), UriPath(path) + "?immutable=1"};
    int lastResult = SQLITE_OK;
    std::string lastMessage;
    for (const std::string& uri : uris) {
        sqlite3* handle = nullptr;
        int result = sqlite3_open_v2(uri.c_str(), &handle,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                                     nullptr);
        if (result == SQLITE_OK) {
            sqlite3_extended_result_codes(handle, 1);
            sqlite3_busy_timeout(handle, busyTimeoutMs_);
            // The engine opens lazily: the first read shows whether the file can be read.
            result = sqlite3_exec(handle, "select count(*) from sqlite_master", nullptr, nullptr,
                                  nullptr);
            if (result == SQLITE_OK) {
                handle_ = handle;
                return;
            }
        }
        lastResult = handle ? sqlite3_extended_errcode(handle) : result;
        lastMessage = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close(handle);
    }
    throw DatabaseError(lastMessage + " (" + path + ")", lastResult);
}

void TliteDB::Connect() {
    if (handle_)
        return;
    const std::string path = FilePath();
    if (readOnly_) {
        ConnectReadOnly(path);
        return;
    }
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(
        path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (result != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close(handle);
        throw DatabaseError(message + " (" + path + ")", result);
    }
    handle_ = handle;
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, busyTimeoutMs_);
    try {
        // WAL lets the interface read while the SQL worker writes. Where the file system
        // cannot share the WAL index the engine keeps its rollback journal, which is still
        // safe, so the mode it answers with is accepted.
        SQLValue("PRAGMA journal_mode=WAL", {}, "");
        SQLExec("PRAGMA synchronous=NORMAL");
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TliteDB::ClearStatementCache() noexcept {
    for (auto& entry : statementCache_)
        sqlite3_finalize(entry.second);
    statementCache_.clear();
}

void TliteDB::Disconnect() {
    if (!handle_)
        return;
    ClearStatementCache();
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

void TliteDB::EnsureConnected() {
    if (!handle_)
        Connect();
}

void TliteDB::Fail(int code) const {
    int extended = handle_ ? sqlite3_extended_errcode(handle_) : code;
    if (extended == SQLITE_OK)
        extended = code;
    const char* message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
    throw DatabaseError(message, extended);
}

TliteDB::Statement TliteDB::PrepareFirst(std::string_view sql, std::string_view& rest) {
    EnsureConnected();
    rest = {};
    if (const auto found = statementCache_.find(sql); found != statementCache_.end())
        return Statement(*this, found->second, true);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (result != SQLITE_OK)
        Fail(result);
    if (tail)
        rest = std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (!IsBlankTail(rest) || !statement)
        return Statement(*this, statement, false);
    rest = {};
    if (statementCache_.size() >= kStatementCacheLimit)
        ClearStatementCache();
    statementCache_.emplace(std::string(sql), statement);
    return Statement(*this, statement, true);
}

TliteDB::Statement TliteDB::Prepare(std::string_view sql, SQLArgs args) {
    std::string_view rest;
    Statement prepared = PrepareFirst(sql, rest);
    if (!IsBlankTail(rest))
        throw DatabaseError("more than one statement in one text: " + std::string(sql),
                            SQLITE_MISUSE);
    sqlite3_stmt* statement = prepared.get();
    if (!statement) {
        if (!args.empty())
            throw DatabaseError("values given for an empty statement", SQLITE_RANGE);
        return prepared;
    }
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != static_cast<int>(args.size()))
        throw DatabaseError("statement takes " + std::to_string(expected) + " values, " +
                                std::to_string(args.size()) + " given: " + std::string(sql),
                            SQLITE_RANGE);
    int index = 1;
    for (const SQLParam& param : args) {
        int result = SQLITE_OK;
        const auto& value = param.Value();
        if (const auto* number = std::get_if<std::int64_t>(&value))
            result = sqlite3_bind_int64(statement, index, *number);
        else if (const auto* real = std::get_if<double>(&value))
            result = sqlite3_bind_double(statement, index, *real);
        else if (const auto* text = std::get_if<std::string>(&value))
            // The values outlive the statement's use: it is reset before the call returns.
            result = sqlite3_bind_text64(statement, index, text->data(), text->size(),
                                         SQLITE_STATIC, SQLITE_UTF8);
        else if (const auto* view = std::get_if<SQLTextView>(&value))
            // An empty view may have no address, which the engine would bind as NULL.
            result = sqlite3_bind_text64(statement, index,
                                         view->text.empty() ? "" : view->text.data(),
                                         view->text.size(), SQLITE_STATIC, SQLITE_UTF8);
        else
            result = sqlite3_bind_null(statement, index);
        if (result != SQLITE_OK)
            Fail(result);
        ++index;
    }
    return prepared;
}

namespace {

// The rows a statement that just ran changed itself. The rows its triggers changed (a deleted
// item's star, a queued change for a sync service) are not the statement's: the engine's
// running total counts them, its per-statement count does not. That count keeps the last
// insert, update or delete's value through any other statement, so it is taken only when the
// total moved, which only such a statement does.
sqlite3_int64 DirectChanges(sqlite3* handle, sqlite3_int64 totalBefore) {
    return sqlite3_total_changes64(handle) == totalBefore ? 0 : sqlite3_changes64(handle);
}

} // namespace

int TliteDB::SQLExec(std::string_view sql, SQLArgs args) {
    EnsureConnected();
    if (!args.empty()) {
        const sqlite3_int64 before = sqlite3_total_changes64(handle_);
        Statement statement = Prepare(sql, args);
        while (statement.Step()) {
        }
        return static_cast<int>(DirectChanges(handle_, before));
    }
    // Without values the text may hold a script of several statements.
    sqlite3_int64 changed = 0;
    std::string_view rest = sql;
    while (!IsBlankTail(rest)) {
        const std::string_view current = rest;
        const sqlite3_int64 before = sqlite3_total_changes64(handle_);
        {
            Statement statement = PrepareFirst(current, rest);
            while (statement.Step()) {
            }
        }
        changed += DirectChanges(handle_, before);
        if (rest.data() == current.data())
            break;
    }
    return static_cast<int>(changed);
}

std::unique_ptr<TResultData> TliteDB::SQLQuery(std::string_view sql, SQLArgs args) {
    Statement statement = Prepare(sql, args);
    auto result = std::make_unique<TResultData>(*this);
    while (statement.Step())
        result->AppendRow(statement.get());
    return result;
}

std::unique_ptr<TResultData> TliteDB::SQLDataSet(std::string_view sql, SQLArgs args) noexcept {
    try {
        return SQLQuery(sql, args);
    } catch (...) {
        LogDroppedError("store", "query failed, no rows returned");
        return nullptr;
    }
}

std::string_view TRowView::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::int64_t TRowView::AsInteger(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double TRowView::AsFloat(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
        return sqlite3_column_double(statement_, column);
    case SQLITE_NULL:
        return 0.0;
    default: {
        // A text reads as a number only as a whole, as TRowData::AsFloat reads it.
        const std::string_view text = Text(column);
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        return error == std::errc() && end == text.data() + text.size() ? number : 0.0;
    }
    }
}

int TliteDB::SQLForEachRow(std::string_view sql, SQLArgs args,
                           const std::function<void(const TRowView&)>& row) {
    Statement statement = Prepare(sql, args);
    const TRowView view(statement.get());
    int count = 0;
    while (statement.Step()) {
        row(view);
        ++count;
    }
    return count;
}

TSortedTextList TliteDB::SQLOpen(std::string_view sql, SQLArgs args) {
    Statement statement = Prepare(sql, args);
    std::vector<std::string> texts;
    bool first = true;
    while (statement.Step()) {
        if (first && sqlite3_column_count(statement.get()) > 1)
            ShowInfoAndAbort("function SQLOpen:TStrings,only return first column!");
        first = false;
        TFloatText floatText;
        texts.emplace_back(ColumnBytes(statement.get(), 0, floatText));
    }
    TSortedTextList list;
    list.Assign(std::move(texts));
    return list;
}

std::string TliteDB::SQLValue(std::string_view sql, SQLArgs args, std::string_view fallback) {
    Statement statement = Prepare(sql, args);
    if (!statement.Step() || sqlite3_column_count(statement.get()) < 1 ||
        sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
        return std::string(fallback);
    TFloatText floatText;
    return std::string(ColumnBytes(statement.get(), 0, floatText));
}

std::int64_t TliteDB::SQLValueInt(std::string_view sql, SQLArgs args, std::int64_t fallback) {
    Statement statement = Prepare(sql, args);
    if (!statement.Step() || sqlite3_column_count(statement.get()) < 1)
        return fallback;
    switch (sqlite3_column_type(statement.get(), 0)) {
    case SQLITE_NULL:
        return fallback;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement.get(), 0);
    case SQLITE_FLOAT:
        return static_cast<std::int64_t>(sqlite3_column_double(statement.get(), 0));
    default: {
        TFloatText floatText;
        const std::string_view text = ColumnBytes(statement.get(), 0, floatText);
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || text.empty() || end != text.data() + text.size())
            return fallback;
        return number;
    }
    }
}

std::string TliteDB::SQLBlob(std::string_view sql, SQLArgs args) {
    Statement statement = Prepare(sql, args);
    if (!statement.Step() || sqlite3_column_count(statement.get()) < 1)
        return {};
    const void* data = sqlite3_column_blob(statement.get(), 0);
    const int length = sqlite3_column_bytes(statement.get(), 0);
    if (!data || length <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

std::unique_ptr<TliteDB> TliteDB::Clone() const {
    auto copy = std::make_unique<TliteDB>();
    copy->defaultDir_ = defaultDir_;
    copy->database_ = database_;
    copy->defaultExt_ = defaultExt_;
    copy->busyTimeoutMs_ = busyTimeoutMs_;
    copy->readOnly_ = readOnly_;
    copy->Connect();
    return copy;
}

void TliteDB::StartTransaction() {
    SQLExec("begin immediate transaction");
}
void TliteDB::Commit() {
    SQLExec("commit transaction");
}
void TliteDB::Rollback() {
    SQLExec("rollback transaction");
}

bool TliteDB::InTransaction() const {
    return handle_ && sqlite3_get_autocommit(handle_) == 0;
}

std::int64_t TliteDB::LastInsertRowId() const {
    return handle_ ? sqlite3_last_insert_rowid(handle_) : 0;
}

TTransaction::~TTransaction() {
    if (done_ || !db_.InTransaction())
        return;
    try {
        db_.Rollback();
    } catch (...) {
        LogDroppedError("store", "rollback failed, closing the connection rolls back");
        // Closing the connection rolls back too; nothing more can be done here.
    }
}

void TTransaction::Commit() {
    db_.Commit();
    done_ = true;
}

} // namespace tw
