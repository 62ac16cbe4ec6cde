#include "store/data_module.h"

#include "platform/debug_log.h"
#include "app/message_box.h"
#include "platform/paths.h"
#include "store/store_schema.h"

#include <algorithm>
#include <sqlite3.h>

namespace tw {

namespace {

// WAL, prepare_v3 and the 64-bit change counters are all older than this.
constexpr int kMinimumEngineVersion = 3037000;

} // namespace

bool SQLiteEngineUsable() {
    return sqlite3_libversion_number() >= kMinimumEngineVersion && sqlite3_threadsafe() != 0;
}

void CheckSQLiteEngine() {
    if (!SQLiteEngineUsable())
        ShowInfoAndAbort(kEngineMissingMessage);
}

TDataModule::TDataModule(std::string homeFolder)
    // An empty folder means the user's standard home folder, never the file system's root.
    : homeFolder_(homeFolder.empty() ? ResolveHomeFolder()
                                     : EnsureTrailingSlash(std::move(homeFolder))) {
    OpenStore();
    InitSequences();
}

void TDataModule::OpenStore() {
    ForceDirectories(DataFolder());
    ForceDirectories(LibFolder());
    CheckSQLiteEngine();

    db_.Disconnect();
    db_.SetDefaultDir(DataFolder());
    db_.SetDatabase(kDatabaseName);
    db_.SetDefaultExt(".db");

    // A new file, or one that an interrupted first start left without its tables, gets the
    // whole schema in one transaction; then the connection starts afresh.
    db_.Connect();
    if (StoreNeedsCreation(db_))
        CreateStore(db_);
    db_.Disconnect();
    db_.Connect();

    const std::string version = ReadDataVersion(db_);
    if (version < kCurrentDataVersion)
        UpgradeStore(db_, version);
}

void TDataModule::InitSequences() {
    // Each read falls back to its start value when the table cannot be read; the program
    // goes on with it.
    try {
        channelId_ = db_.SQLValueInt("select max(Channel_id) from Channel", {}, 1);
    } catch (const DatabaseError&) {
        LogDroppedError("store", "channel key sequence not read, starts at 1");
        channelId_ = 1;
    }

    std::int64_t groupStart = 100;
    try {
        groupStart = db_.SQLValueInt("select max(Group_id) from ChannelGroup", {}, 100);
    } catch (const DatabaseError&) {
        LogDroppedError("store", "folder key sequence not read, starts at 100");
        groupStart = 100;
    }
    std::int64_t binStart = 100;
    try {
        binStart = std::max<std::int64_t>(
            db_.SQLValueInt("select max(bin_id) from NewsBin", {}, 100), 100);
    } catch (const DatabaseError&) {
        LogDroppedError("store", "favorites key sequence not read, starts at 100");
        binStart = 100;
    }
    groupId_ = std::max(groupStart, binStart);
}

} // namespace tw
