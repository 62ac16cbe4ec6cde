// TWalCheckpointer: checkpoints of the store's write-ahead log on a thread of their own, for
// a connection that commits many transactions in a row (the update's SQL worker).
//
// Left to itself, a connection checkpoints in the committing thread once the log holds
// 1,000 pages, and each checkpoint waits for the disk twice (the log, then the store file):
// the one writer of an update waited with it, several milliseconds a time, dozens of times
// in an update of a thousand channels. With a checkpointer the writer only asks for a
// checkpoint and goes on; a checkpoint copies what the log held when it began while the
// writer appends. Should the log grow far beyond the usual size (the checkpointer cannot
// keep up, or another process holds a reader on an old snapshot), the writer checkpoints
// itself as before, so the log stays bounded.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tw {

class TliteDB;

class TWalCheckpointer {
public:
    // The log's size in pages at which a checkpoint is asked for (the engine's own default),
    // and at which the writer checkpoints itself.
    static constexpr int kCheckpointPages = 1000;
    static constexpr int kWriterCheckpointPages = 4 * kCheckpointPages;

    // Takes over the automatic checkpoints of `writer`, which must outlive this object and
    // stay on one thread. When no second connection can be opened, `writer` keeps its
    // automatic checkpoints.
    explicit TWalCheckpointer(TliteDB& writer);
    // Gives `writer` its automatic checkpoints back and ends the thread (a checkpoint under
    // way completes first).
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

    // Whether checkpoints run on the thread (false when the second connection failed).
    bool Active() const { return thread_.joinable(); }
    // The checkpoints the thread has run so far.
    int Checkpoints() const;

private:
    static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
    void Run();

    TliteDB& writer_;
    int askedAt_ = 0; // the log's size when a checkpoint was last asked for (writer's thread)
    std::unique_ptr<TliteDB> connection_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool requested_ = false;
    bool running_ = false; // a checkpoint is under way on the thread
    bool stop_ = false;
    int checkpoints_ = 0;
    std::thread thread_;
};

} // namespace tw
