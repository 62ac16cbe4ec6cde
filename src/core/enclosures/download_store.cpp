// The enclosure_download and channel_enclosure_auto tables.
#include "enclosures/download_store.h"

#include "platform/paths.h"
#include "store/lite_db.h"

#include <algorithm>

namespace tw {

namespace {

// The column order must match the indexes RowOf reads, 0 to 16, and stay the same in every select
// that uses it.
constexpr std::string_view kColumns =
    "id, url, enclosure_id, item_id, channel_id, channel_title, media_type, name, folder, "
    "final_path, temp_path, state, bytes_done, total, error, added_time, finished_time";

// Stored numbers outside Queued through Cancelled, such as 9 or -1, load as Failed rather than as
// an undefined enum value.
TDownloadState StateOf(std::int64_t value) {
    return value >= 0 && value <= static_cast<std::int64_t>(TDownloadState::Cancelled)
               ? static_cast<TDownloadState>(value)
               : TDownloadState::Failed;
}

TEnclosureDownload RowOf(const TRowView& row) {
    TEnclosureDownload download;
    download.ID = row.AsInteger(0);
    download.Url = std::string(row.Text(1));
    download.EnclosureID = row.AsInteger(2);
    download.ItemID = row.AsInteger(3);
    download.ChannelID = row.AsInteger(4);
    download.ChannelTitle = std::string(row.Text(5));
    download.MediaType = std::string(row.Text(6));
    download.Name = std::string(row.Text(7));
    download.Folder = std::string(row.Text(8));
    download.FinalPath = std::string(row.Text(9));
    download.TempPath = std::string(row.Text(10));
    download.State = StateOf(row.AsInteger(11));
    download.BytesDone = row.AsInteger(12);
    download.Total = row.AsInteger(13);
    download.Error = std::string(row.Text(14));
    download.AddedTime = row.AsFloat(15);
    download.FinishedTime = row.AsFloat(16);
    return download;
}

// `where` is appended as raw SQL after the table name, so it may also hold an order or limit
// clause. Values must go through args as ? parameters.
std::vector<TEnclosureDownload> Query(TliteDB& db, std::string_view where, SQLArgs args) {
    std::vector<TEnclosureDownload> downloads;
    db.SQLForEachRow(
        "select " + std::string(kColumns) + " from enclosure_download " + std::string(where),
        std::move(args), [&downloads](const TRowView& row) { downloads.push_back(RowOf(row)); });
    return downloads;
}

} // namespace

std::vector<TEnclosureDownload> LoadDownloads(TliteDB& db) {
    return Query(db, "order by id", {});
}

std::optional<TEnclosureDownload> LoadDownload(TliteDB& db, std::int64_t id) {
    auto rows = Query(db, "where id=?", {id});
    if (rows.empty())
        return std::nullopt;
    // The query is by id, so at most one row is expected; the first is returned.
    return std::move(rows.front());
}

std::optional<TEnclosureDownload> FindDownload(TliteDB& db, std::string_view url,
                                               std::string_view folder) {
    // Cancelled rows are skipped and the highest id wins, so a new row for the same address and
    // folder replaces older ones in lookups.
    auto rows = Query(db, "where url=? and folder=? and state<>? order by id desc limit 1",
                      {url, folder, static_cast<std::int64_t>(TDownloadState::Cancelled)});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::int64_t InsertDownload(TliteDB& db, const TEnclosureDownload& d) {
    // The id column is left out so the database assigns it; the caller's d.ID is not used.
    db.SQLExec("insert into enclosure_download (url, enclosure_id, item_id, channel_id, "
               "channel_title, media_type, name, folder, final_path, temp_path, state, "
               "bytes_done, total, error, added_time, finished_time) values "
               "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               {d.Url, d.EnclosureID, d.ItemID, d.ChannelID, d.ChannelTitle, d.MediaType, d.Name,
                d.Folder, d.FinalPath, d.TempPath, static_cast<std::int64_t>(d.State), d.BytesDone,
                d.Total, d.Error, d.AddedTime, d.FinishedTime});
    // The new ID is read from the same connection right after the insert.
    return db.LastInsertRowId();
}

void SaveDownload(TliteDB& db, const TEnclosureDownload& d) {
    // The value order must follow the set list, with d.ID last for the where clause.
    db.SQLExec("update enclosure_download set url=?, enclosure_id=?, item_id=?, channel_id=?, "
               "channel_title=?, media_type=?, name=?, folder=?, final_path=?, temp_path=?, "
               "state=?, bytes_done=?, total=?, error=?, added_time=?, finished_time=? where id=?",
               {d.Url, d.EnclosureID, d.ItemID, d.ChannelID, d.ChannelTitle, d.MediaType, d.Name,
                d.Folder, d.FinalPath, d.TempPath, static_cast<std::int64_t>(d.State), d.BytesDone,
                d.Total, d.Error, d.AddedTime, d.FinishedTime, d.ID});
}

void DeleteDownload(TliteDB& db, std::int64_t id) {
    db.SQLExec("delete from enclosure_download where id=?", {id});
}

void RequeueInterruptedDownloads(TliteDB& db) {
    // Only Running rows change; Paused, Failed, Done and Cancelled rows keep their state.
    db.SQLExec("update enclosure_download set state=? where state=?",
               {static_cast<std::int64_t>(TDownloadState::Queued),
                static_cast<std::int64_t>(TDownloadState::Running)});
}

std::optional<std::string> CompletedDownloadPath(TliteDB& db, std::string_view url) {
    std::optional<std::string> path;
    // Rows are visited newest first by finished_time, then by id for ties.
    db.SQLForEachRow("select final_path from enclosure_download where url=? and state=? and "
                     "final_path<>'' order by finished_time desc, id desc",
                     {url, static_cast<std::int64_t>(TDownloadState::Done)},
                     [&path](const TRowView& row) {
                         const std::string candidate(row.Text(0));
                         // The first row whose file still exists is kept. Later rows are still
                         // read but cannot replace it; when none exists, the result stays empty.
                         if (!path && FileExists(candidate))
                             path = candidate;
                     });
    return path;
}

// Without a row, the choice keeps its defaults with Enabled false. A row sets Enabled to true.
TChannelEnclosureAuto LoadChannelEnclosureAuto(TliteDB& db, std::int64_t channelId) {
    TChannelEnclosureAuto choice;
    choice.ChannelID = channelId;
    db.SQLForEachRow("select item_limit, audio, video, other from channel_enclosure_auto where "
                     "Channel_id=?",
                     {channelId}, [&choice](const TRowView& row) {
                         choice.Enabled = true;
                         // A stored limit is clamped to 1-100, so 0 loads as 1 and 500 as 100.
                         choice.Limit =
                             static_cast<int>(std::clamp<std::int64_t>(row.AsInteger(0), 1, 100));
                         choice.Audio = row.AsInteger(1) != 0;
                         choice.Video = row.AsInteger(2) != 0;
                         choice.Other = row.AsInteger(3) != 0;
                     });
    return choice;
}

TEnclosureAutoStatement ChannelEnclosureAutoStatement(const TChannelEnclosureAuto& choice) {
    // A disabled choice produces a delete, so the stored row's presence alone means Enabled.
    if (!choice.Enabled)
        return {"delete from channel_enclosure_auto where Channel_id=?", {choice.ChannelID}};
    // The limit is clamped again before storing, and the three flags are stored as 0 or 1.
    return {"insert or replace into channel_enclosure_auto (Channel_id, item_limit, audio, video, "
            "other) values (?,?,?,?,?)",
            {choice.ChannelID, static_cast<std::int64_t>(std::clamp(choice.Limit, 1, 100)),
             static_cast<std::int64_t>(choice.Audio), static_cast<std::int64_t>(choice.Video),
             static_cast<std::int64_t>(choice.Other)}};
}

void SaveChannelEnclosureAuto(TliteDB& db, const TChannelEnclosureAuto& choice) {
    // Uses the same statement as the statement sink, so both ways of saving write the same SQL and
    // values.
    const TEnclosureAutoStatement statement = ChannelEnclosureAutoStatement(choice);
    db.SQLExec(statement.sql, statement.values);
}

} // namespace tw
