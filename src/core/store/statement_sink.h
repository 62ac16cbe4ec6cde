// TStatementSink: where writes that may wait for the SQL worker go. While the update engine
// runs it is the sink (its QueueSQL hands statements to the SQL worker, which writes them on
// its own connection between batches); without one, TDirectStatementSink runs them at once.
// The news list, the channel tree's row writes and the window all write through the one sink
// they are given, so statements reach the store by one route.
//
// Pause/Resume bracket the few writes made directly on the shared connection, so that the
// SQL worker and such a write never run at the same time.
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

class TliteDB;

class TStatementSink {
public:
    virtual ~TStatementSink() = default;
    // Appends a statement; with `startWorker` the SQL worker starts on it now, otherwise it
    // waits for the next start.
    virtual void QueueSQL(std::string sql, std::vector<SQLParam> values, bool startWorker) = 0;
    virtual void StartSqlWorker() = 0;
    // Holds the SQL worker back (waiting until it has ended); returns whether it was running.
    virtual bool PauseSqlWorker() = 0;
    virtual void ResumeSqlWorker() = 0;
    // Statements queued so far, and how many of them the store has been given (written, or
    // given up when it refused them): a statement queued as the n-th is behind anything read
    // from the store once WrittenThrough() reaches n. A sink that writes at once is never
    // behind.
    virtual std::uint64_t QueuedThrough() const { return 0; }
    virtual std::uint64_t WrittenThrough() const { return 0; }
};

// Runs every statement at once on a connection (no SQL worker: the command-line tool, tests,
// and the store before an engine exists).
class TDirectStatementSink : public TStatementSink {
public:
    explicit TDirectStatementSink(TliteDB& db) : db_(db) {}
    void QueueSQL(std::string sql, std::vector<SQLParam> values, bool startWorker) override;
    void StartSqlWorker() override {}
    bool PauseSqlWorker() override { return false; }
    void ResumeSqlWorker() override {}

private:
    TliteDB& db_;
};

} // namespace tw
