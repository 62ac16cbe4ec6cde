// The texts that tell a user a channel's updates fail: the tree's tooltip and the channel
// properties show why and when the last update failed, the status bar how many channels
// failed in the last update. The counts and reasons themselves are kept by the update host.
#pragma once

#include "browse/node_info.h"

#include <QString>
#include <string>

namespace tw {

// "2026-12-13 09:30:00" in local time.
QString LocalDateTimeText(TDateTime value);
// Empty for a channel whose last update did not fail; else how often it failed in a row,
// when it last failed and why (each on its own line, the parts not known left out).
QString ChannelFailureText(const TNodeInfo& info);
// Empty for 0; else how many channels failed in the last update.
QString UpdateFailuresStatusText(int failed);
// The status line after the store refused an update's results: the reason the update host
// kept ("the disk is full (…)") as a sentence, and that new items were not stored.
std::string StoreFailureStatusText(const std::string& failure);

} // namespace tw
