#include "store/data_module.h"

#include "app/dotted_version.h"
#include "platform/debug_log.h"
#include "app/message_box.h"
#include "platform/paths.h"
#include "store/store_schema.h"

#include <algorithm>
#include <sqlite3.h>
#include <unistd.h>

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

std::string NewerStoreText(std::string_view version) {
    return "This news store was written by a newer Tidewire (" + std::string(version) + ")";
}

std::string ReadOnlyFolderText(std::string_view folder) {
    return "The data folder " + std::string(folder) + " is read-only";
}

std::string OpenedReadOnlyMessage(std::string_view cause) {
    return std::string(cause) + "; it is opened read-only";
}

TDataModule::TDataModule(std::string homeFolder, TStoreAccess access)
    // An empty folder means the user's standard home folder, never the file system's root.
    : homeFolder_(homeFolder.empty() ? ResolveHomeFolder()
                                     : EnsureTrailingSlash(std::move(homeFolder))) {
    OpenStore(access);
    InitSequences();
}

void TDataModule::OpenReadOnly(TStoreAccess access, const std::string& cause) {
    if (access == TStoreAccess::Write)
        throw StoreReadOnlyError(cause + "; it can only be read (list, export-opml, export-news)",
                                 SQLITE_READONLY);
    db_.Disconnect();
    db_.SetReadOnly(true);
    db_.Connect();
    readOnlyReason_ = OpenedReadOnlyMessage(cause);
}

void TDataModule::OpenStore(TStoreAccess access) {
    ForceDirectories(DataFolder());
    ForceDirectories(LibFolder());
    CheckSQLiteEngine();

    db_.Disconnect();
    db_.SetReadOnly(false);
    db_.SetDefaultDir(DataFolder());
    db_.SetDatabase(kDatabaseName);
    db_.SetDefaultExt(".db");
    const std::string file = db_.FilePath();
    const bool exists = FileExists(file);

    // A folder (or file) the program may not write to: the engine would say only "unable to
    // open database file", so the cause is named here. Even root cannot write to a folder on
    // a read-only mount, which access() reports as well.
    std::string cause;
    if (!DirectoryExists(DataFolder()))
        throw DatabaseError("The data folder " + DataFolder() + " cannot be created",
                            SQLITE_CANTOPEN);
    if (::access(DataFolder().c_str(), W_OK) != 0)
        cause = ReadOnlyFolderText(DataFolder());
    else if (exists && ::access(file.c_str(), W_OK) != 0)
        cause = "The news store " + file + " is read-only";
    if (!cause.empty()) {
        if (!exists)
            throw DatabaseError(cause + "; the news store cannot be created there", SQLITE_CANTOPEN);
        OpenReadOnly(access, cause);
        return;
    }

    // A store of a later version is looked at without writing a byte of it (not even the
    // journal mode): a newer build may rely on what an older one would change.
    if (exists) {
        db_.SetReadOnly(true);
        db_.Connect();
        std::string version;
        const bool newer = StoreIsNewer(db_, version);
        db_.Disconnect();
        db_.SetReadOnly(false);
        if (newer) {
            OpenReadOnly(access, NewerStoreText(version));
            return;
        }
    }

    // A new file, or one that an interrupted first start left without its tables, gets the
    // whole schema in one transaction; then the connection starts afresh.
    db_.Connect();
    if (StoreNeedsCreation(db_))
        CreateStore(db_);
    db_.Disconnect();
    db_.Connect();

    const std::string version = ReadDataVersion(db_);
    if (CompareVersions(version, kCurrentDataVersion) < 0)
        UpgradeStore(db_, version);
    AddStoreFeatures(db_);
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
