#include "store/wal_checkpointer.h"

#include "platform/debug_log.h"
#include "store/lite_db.h"

#include <sqlite3.h>

namespace tw {

TWalCheckpointer::TWalCheckpointer(TliteDB& writer) : writer_(writer) {
    try {
        connection_ = writer_.Clone();
    } catch (const std::exception&) {
        LogDroppedError("store", "a checkpoint connection (the writer checkpoints itself)");
        return;
    }
    thread_ = std::thread([this] { Run(); });
    // Replaces the automatic checkpoints: one hook per connection.
    sqlite3_wal_hook(writer_.Handle(), &TWalCheckpointer::OnCommit, this);
}

TWalCheckpointer::~TWalCheckpointer() {
    if (!thread_.joinable())
        return;
    sqlite3_wal_autocheckpoint(writer_.Handle(), kCheckpointPages);
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

int TWalCheckpointer::Checkpoints() const {
    std::lock_guard guard(lock_);
    return checkpoints_;
}

int TWalCheckpointer::OnCommit(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<TWalCheckpointer*>(self);
    if (pages >= kWriterCheckpointPages) {
        // Far behind: the log must not grow without bound. A checkpoint under way on the
        // thread would make this one give up at once, so it is waited for, and the thread
        // starts none meanwhile. A passive checkpoint waits for no reader.
        std::unique_lock guard(checkpointer->lock_);
        checkpointer->idle_.wait(guard, [checkpointer] { return !checkpointer->running_; });
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        checkpointer->askedAt_ = 0;
        return SQLITE_OK;
    }
    // The log starts over once a checkpoint has copied all of it; until then a checkpoint is
    // asked for each time another kCheckpointPages pages were added, not after every commit.
    if (pages < checkpointer->askedAt_)
        checkpointer->askedAt_ = 0;
    if (pages - checkpointer->askedAt_ >= kCheckpointPages) {
        checkpointer->askedAt_ = pages;
        {
            std::lock_guard guard(checkpointer->lock_);
            checkpointer->requested_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
}

void TWalCheckpointer::Run() {
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [this] { return requested_ || stop_; });
        if (stop_)
            return;
        requested_ = false;
        running_ = true;
        guard.unlock();
        // Busy (another connection checkpoints, or holds the lock the log's reset needs) is
        // no failure: the next commit asks again.
        const int rc = sqlite3_wal_checkpoint_v2(connection_->Handle(), nullptr,
                                                 SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            LogDroppedError("store", std::string("a checkpoint: ") + sqlite3_errstr(rc));
        guard.lock();
        running_ = false;
        ++checkpoints_;
        idle_.notify_all();
    }
}

} // namespace tw
