// The data module: opens the news store once per process (creating, completing or
// upgrading it), owns the shared connection DB of the interface thread, and hands out the
// identifiers of channels and folders/favorites. News identifiers are not handed out here:
// the store assigns them inside the write transaction that stores an item, so processes
// sharing the store never pick the same one. It needs only the home folder
// (with its trailing '/'), so the window and the command-line tool can both create it.
#pragma once

#include "store/lite_db.h"
#include "store/statement_sink.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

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
    // store cannot be opened, created or upgraded; SilentAbort after the engine message.
    explicit TDataModule(std::string homeFolder);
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

    // The next channel (and watch) identifier. Interface thread only.
    std::int64_t NextChannelId() { return ++channelId_; }
    // The next identifier of a channelGroup or newsbin row; both tables share it. Any thread.
    std::int64_t NextGroupId() { return ++groupId_; }

    static constexpr const char* kDatabaseName = "NewsChannel.db";

private:
    void OpenStore();
    void InitSequences();

    std::string homeFolder_;
    TliteDB db_;
    TDirectStatementSink direct_{db_};
    TStatementSink* sink_ = nullptr;
    std::int64_t channelId_ = 1;
    std::atomic<std::int64_t> groupId_{100};
};

} // namespace tw
