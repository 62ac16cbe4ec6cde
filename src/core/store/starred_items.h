// The star of a news item: a flag of its own, kept as a row of the starred table (apart from
// the labels in News.mark and from the RSS favorites). Starring inserts the row, unstarring
// deletes it, and nothing else writes the table: the store's triggers queue those two changes
// of a sync account's items for the service, and a news row that is deleted takes its star
// along.
//
// The direct operations write on the connection they are given, inside the caller's
// transaction when it has one (a sync run writes the stars the service sent that way), else in
// one transaction of their own. The window queues its single changes through the statement
// sink (StarStatement). Which items a Starred node lists, and its counts, are here too, so the
// tree, the news list and the command line agree.
#pragma once

#include "platform/date_time.h"
#include "store/sql_param.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

class TliteDB;

// Stars the items that exist and are not starred yet, at `when`; returns how many it starred.
// An unknown id is skipped. Throws DatabaseError (nothing is written then).
int StarItems(TliteDB& db, std::span<const std::int64_t> newsIds, TDateTime when);
// Unstars the starred ones among the items; returns how many it unstarred. An item that is not
// starred is left alone, so nothing is queued for it. Throws DatabaseError.
int UnstarItems(TliteDB& db, std::span<const std::int64_t> newsIds);
// The starred ones among the items (read in batches).
std::unordered_set<std::int64_t> StarredAmong(TliteDB& db, std::span<const std::int64_t> newsIds);
bool IsStarred(TliteDB& db, std::int64_t newsId);

// The one statement that stars or unstars an item, for a statement sink.
struct TStarStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
TStarStatement StarStatement(std::int64_t newsId, bool star, TDateTime when);

// Which starred items a Starred node lists: those of local channels (no account item row) for
// the node at the top, those of one account for the node inside it.
struct TStarredScope {
    // The account's node id; 0 for the local items.
    std::int64_t accountId = 0;
};
// The scope of the Starred node whose ChannelGroup row is `groupId`: the account whose node is
// its parent, or the local items.
TStarredScope StarredScopeOf(TliteDB& db, std::int64_t groupId);
// The account an item belongs to; 0 for an item of a local channel.
std::int64_t AccountOfItem(TliteDB& db, std::int64_t newsId);

// A condition on the News table that picks the scope's starred items ("New_ID in (…)"), with
// its values.
struct TStarredCondition {
    std::string sql;
    std::vector<SQLParam> values;
};
TStarredCondition StarredCondition(const TStarredScope& scope);

// The counts a Starred node shows: its items that are not hidden, and the read ones among them.
struct TStarredCounts {
    int total = 0;
    int read = 0;
};
// Both 0 when the statement fails.
TStarredCounts CountStarred(TliteDB& db, const TStarredScope& scope);

} // namespace tw
