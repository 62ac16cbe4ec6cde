// Articles extracted from the web pages of items (tidewire-extract), kept beside the item in
// news_fulltext; the feed's own description stays as it came. Channels whose new items get
// their article have a row in channel_fulltext. Both tables are store features; an item's or
// a channel's deletion takes its row along. Texts are kept in the store's percent form
// (quote_sql.h), so local search tests them like descriptions.
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

class TliteDB;

// One extracted article; `html` is sanitised already.
struct TFullText {
    std::string title;
    std::string byline;
    std::string site;
    std::string html;
    std::string text;
};

bool ChannelFetchesFullText(TliteDB& db, std::int64_t channelId);
std::unordered_set<std::int64_t> FullTextChannels(TliteDB& db);

// The statement that switches a channel's full text on or off, for a statement sink.
struct TFullTextStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
TFullTextStatement ChannelFullTextStatement(std::int64_t channelId, bool on);

// The statement that keeps (or replaces) the article of an item, for a statement sink; it
// writes nothing when the item left the store meanwhile.
TFullTextStatement StoreFullTextStatement(std::int64_t newsId, const TFullText& article);
// Keeps (or replaces) the article of an item; false when the item is not in the store.
bool StoreFullText(TliteDB& db, std::int64_t newsId, const TFullText& article);
std::optional<TFullText> LoadFullText(TliteDB& db, std::int64_t newsId);

// An item whose article may be fetched: its id and web address.
struct TFullTextCandidate {
    std::int64_t newsId = 0;
    std::string link;
};
// The items after `afterNewsId` (the highest id before an update) of channels with full
// text on that have a web address and no article yet, oldest first.
std::vector<TFullTextCandidate> FullTextCandidates(TliteDB& db, std::int64_t afterNewsId);
// The highest item id in the store, 0 for none.
std::int64_t HighestNewsId(TliteDB& db);
// The web address of an item, empty when it has none or is not in the store.
std::string NewsLink(TliteDB& db, std::int64_t newsId);

} // namespace tw
