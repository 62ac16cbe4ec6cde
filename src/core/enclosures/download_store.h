// The download queue of enclosures in the store (table enclosure_download, a store feature),
// so that queued, running and paused downloads outlive a stop, a crash and a restart, and the
// per-channel choice of downloading new enclosures by itself (channel_enclosure_auto).
//
// Only the manager (download_manager.h) changes rows while it runs; readers (the player, the
// command line's list) ask CompletedDownloadPath.
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// The stored numbers never change.
enum class TDownloadState {
    Queued = 0,
    Running = 1,
    Paused = 2,
    Failed = 3,
    Done = 4,
    Cancelled = 5,
};

// One row of enclosure_download.
struct TEnclosureDownload {
    std::int64_t ID = 0;
    std::string Url;
    std::int64_t EnclosureID = 0; // 0 when not from a stored enclosure
    std::int64_t ItemID = 0;
    std::int64_t ChannelID = 0;
    std::string ChannelTitle;
    std::string MediaType;
    std::string Name;      // the file name, as far as it is known (final once done)
    std::string Folder;    // where the file goes
    std::string FinalPath; // set when done
    std::string TempPath;  // the partial file; set when the transfer first starts
    TDownloadState State = TDownloadState::Queued;
    std::int64_t BytesDone = 0;
    std::int64_t Total = -1; // -1 unknown
    std::string Error;
    double AddedTime = 0;    // Unix seconds
    double FinishedTime = 0; // Unix seconds; 0 while not done
};

std::vector<TEnclosureDownload> LoadDownloads(TliteDB& db);
std::optional<TEnclosureDownload> LoadDownload(TliteDB& db, std::int64_t id);
// The newest row for this address and folder that is not cancelled.
std::optional<TEnclosureDownload> FindDownload(TliteDB& db, std::string_view url,
                                               std::string_view folder);
// Inserts the row (its ID is ignored) and returns the new ID.
std::int64_t InsertDownload(TliteDB& db, const TEnclosureDownload& download);
// Writes every column of the row with download.ID.
void SaveDownload(TliteDB& db, const TEnclosureDownload& download);
void DeleteDownload(TliteDB& db, std::int64_t id);
// Running rows left by a process that ended without stopping them (a crash) become queued.
void RequeueInterruptedDownloads(TliteDB& db);

// The file of a finished download of that address if it still exists on disk.
std::optional<std::string> CompletedDownloadPath(TliteDB& db, std::string_view url);

// Which new enclosures of a channel are downloaded by themselves after an update.
struct TChannelEnclosureAuto {
    std::int64_t ChannelID = 0;
    bool Enabled = false;
    int Limit = 3; // the newest this many items of one update
    bool Audio = true;
    bool Video = false;
    bool Other = false;
};
TChannelEnclosureAuto LoadChannelEnclosureAuto(TliteDB& db, std::int64_t channelId);
// A disabled choice removes the row.
void SaveChannelEnclosureAuto(TliteDB& db, const TChannelEnclosureAuto& choice);
// The same as a statement, for a statement sink.
struct TEnclosureAutoStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
TEnclosureAutoStatement ChannelEnclosureAutoStatement(const TChannelEnclosureAuto& choice);

} // namespace tw
