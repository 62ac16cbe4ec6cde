// Whether a channel's new items are announced by a desktop notification: on unless the user
// switched it off in the channel's properties. A channel switched off has a row in
// channel_quiet (a store feature); deleting the channel takes the row along.
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

class TliteDB;

bool ChannelNotifies(TliteDB& db, std::int64_t channelId);
// The channels switched off.
std::unordered_set<std::int64_t> QuietChannels(TliteDB& db);

// The statement that switches a channel's notifications on or off, for a statement sink.
struct TChannelNotifyStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
TChannelNotifyStatement ChannelNotifyStatement(std::int64_t channelId, bool notify);

} // namespace tw
