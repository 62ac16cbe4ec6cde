// The data module: opens the news store once per process (creating, completing or
// upgrading it), owns the shared connection DB of the interface thread, and hands out the
// identifiers of channels and folders/favorites. News identifiers are not handed out here:
// the store assigns them inside the write transaction that stores an item, so processes
// sharing the store never pick the same one. It needs only the home folder
// (with its trailing '/'), so the window and the command-line tool can both create it.
#pragma once

#include "store/lite_db.h"
#include "store/statement_sink.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// How a program uses the store. A store it must not or cannot write (written by a newer
// build, or in a folder or file it may not write to) is either refused or opened read-only.
enum class TStoreAccess {
    Write,        // the program changes the store: StoreReadOnlyError when it cannot
    ReadIfNeeded, // writes when it may, else opens the store read-only (ReadOnly, ReadOnlyReason)
};

// The store can only be read and the program asked to write it. The message names the cause.
class StoreReadOnlyError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Why a store is read-only, as the window and the command-line tool say it: "This news store
// was written by a newer Tidewire (2.00)" (or "(schema 999)"), "The data folder /x/Data/ is
// read-only".
std::string NewerStoreText(std::string_view version);
std::string ReadOnlyFolderText(std::string_view folder);
// The message of a store opened read-only: the cause + "; it is opened read-only".
std::string OpenedReadOnlyMessage(std::string_view cause);

// Shown when the linked engine cannot serve the store; the program stops after it.
inline constexpr std::string_view kEngineMissingMessage =
    "Internal error.(file sqlite3.dll missed). please re-install Tidewire Reader.";

// True when the linked SQLite engine is recent enough and built for threads.
bool SQLiteEngineUsable();
// Shows kEngineMissingMessage and throws SilentAbort when the engine is not usable.
void CheckSQLiteEngine();

class TDataModule {
public:
    // Opens the store in `homeFolder`/Data/NewsChannel.db (an empty `homeFolder` stands for
    // the standard home folder, ResolveHomeFolder). Throws DatabaseError when the
    // store cannot be opened, created or upgraded; StoreReadOnlyError when it can only be
    // read and `access` is Write; SilentAbort after the engine message. A store of a later
    // data version is never created, completed, upgraded or written.
    explicit TDataModule(std::string homeFolder, TStoreAccess access = TStoreAccess::Write);
    TDataModule(const TDataModule&) = delete;
    TDataModule& operator=(const TDataModule&) = delete;

    // The shared connection; used on the interface thread only.
    TliteDB& DB() { return db_; }
    // Where writes that may wait for the SQL worker go: the update engine while one exists
    // (it sets itself here for its lifetime), otherwise a sink that runs them at once on DB().
    // Interface thread only.
    TStatementSink& Statements() { return sink_ ? *sink_ : direct_; }
    // `sink` nullptr goes back to running statements at once.
    void SetStatementSink(TStatementSink* sink) { sink_ = sink; }
    const std::string& HomeFolder() const { return homeFolder_; }
    // Home folder + "Data/" and + "Data/lib/".
    std::string DataFolder() const { return homeFolder_ + "Data/"; }
    std::string LibFolder() const { return homeFolder_ + "Data/lib/"; }

    // The next channel (and watch) identifier. Any thread (a sync adds channels on its own).
    std::int64_t NextChannelId() { return ++channelId_; }
    // The next identifier of a channelGroup or newsbin row; both tables share it. Any thread.
    std::int64_t NextGroupId() { return ++groupId_; }
    // The same, but above `storedMax`: a writer that read the highest key of its table inside
    // its write transaction takes a key no other process has used either, and the sequence
    // moves past it.
    std::int64_t NextChannelIdAbove(std::int64_t storedMax) { return NextAbove(channelId_, storedMax); }
    std::int64_t NextGroupIdAbove(std::int64_t storedMax) { return NextAbove(groupId_, storedMax); }

    // True when the store was opened read-only (TStoreAccess::ReadIfNeeded); every
    // connection is then read-only, and ReadOnlyReason says why (OpenedReadOnlyMessage).
    bool ReadOnly() const { return !readOnlyReason_.empty(); }
    const std::string& ReadOnlyReason() const { return readOnlyReason_; }

    static constexpr const char* kDatabaseName = "NewsChannel.db";

private:
    void OpenStore(TStoreAccess access);
    // Opens the existing store read-only because of `cause`, or refuses to (Write).
    void OpenReadOnly(TStoreAccess access, const std::string& cause);
    void InitSequences();
    static std::int64_t NextAbove(std::atomic<std::int64_t>& sequence, std::int64_t storedMax) {
        std::int64_t current = sequence.load();
        while (!sequence.compare_exchange_weak(current, std::max(current, storedMax) + 1)) {
        }
        return std::max(current, storedMax) + 1;
    }

    std::string homeFolder_;
    std::string readOnlyReason_;
    TliteDB db_;
    TDirectStatementSink direct_{db_};
    TStatementSink* sink_ = nullptr;
    std::atomic<std::int64_t> channelId_{1};
    std::atomic<std::int64_t> groupId_{100};
};

} // namespace tw
