// Lookups of one channel and its news straight from the store, for callers that have no
// loaded tree or list (tidewire-cli). The window reads the same rows through the tree and
// the news list; these keep the same rules (hidden news are left out of a channel, a watch
// lists what it counts).
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// One news row as a listing shows it.
struct TNewsLine {
    bool read = false;
    // The publication time, or the download time for an item that gave none.
    TDateTime when = 0;
    std::string title; // as the user sees it
};
// The news of a channel (without hidden rows) or of a watch (what it matches), newest first;
// with `unreadOnly` only the unread ones. nullopt when no channel or watch has that key.
std::optional<std::vector<TNewsLine>> ListChannelNews(TliteDB& db, std::int64_t key,
                                                      bool unreadOnly);

// The key of the channel a news item belongs to; nullopt when there is no such item.
std::optional<std::int64_t> ChannelOfNews(TliteDB& db, std::int64_t newsId);

} // namespace tw
