// The channel_quiet table.
#include "store/channel_notify.h"

#include "store/lite_db.h"
#include "store/result_data.h"

namespace tw {

bool ChannelNotifies(TliteDB& db, std::int64_t channelId) {
    bool quiet = false;
    // Any matching row marks the channel quiet; with none the callback never runs and it notifies.
    db.SQLForEachRow("select 1 from channel_quiet where Channel_id=?", {channelId},
                     [&quiet](const TRowView&) { quiet = true; });
    return !quiet;
}

std::unordered_set<std::int64_t> QuietChannels(TliteDB& db) {
    std::unordered_set<std::int64_t> quiet;
    db.SQLForEachRow("select Channel_id from channel_quiet", {},
                     [&quiet](const TRowView& row) { quiet.insert(row.AsInteger(0)); });
    return quiet;
}

TChannelNotifyStatement ChannelNotifyStatement(std::int64_t channelId, bool notify) {
    // Switching on removes the row; removing an absent one changes nothing.
    if (notify)
        return {"delete from channel_quiet where Channel_id=?", {channelId}};
    // "or ignore" means a conflict with an existing row is skipped instead of failing the
    // statement.
    return {"insert or ignore into channel_quiet (Channel_id) values (?)", {channelId}};
}

} // namespace tw
