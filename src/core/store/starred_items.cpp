// Stars of news items: the starred table's statements.
#include "store/starred_items.h"

#include "platform/debug_log.h"
#include "store/lite_db.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace tw {
namespace {

// Ids read per statement: well below the engine's limit of bound values.
constexpr std::size_t kBatch = 500;

// Only an item that exists is starred, and one already starred keeps its row (and its time):
// an ignored insert fires no trigger, so starring twice queues nothing for a service.
constexpr const char* kStar =
    "insert or ignore into starred(New_id,starred_time) select New_ID,? from News where New_ID=?";
// Deleting nothing fires no trigger either.
constexpr const char* kUnstar = "delete from starred where New_id=?";

// Runs `write` in the caller's transaction, or in one of its own.
template <typename Write> int InTransaction(TliteDB& db, Write&& write) {
    // A transaction is opened only when the caller has none, so a sync run's writes join the
    // caller's transaction and commit or fail with it.
    std::optional<TTransaction> own;
    if (!db.InTransaction())
        own.emplace(db);
    const int changed = write();
    // Only a transaction opened here is committed here; a caller's transaction is left for its
    // owner to commit.
    if (own)
        own->Commit();
    return changed;
}

} // namespace

int StarItems(TliteDB& db, std::span<const std::int64_t> newsIds, TDateTime when) {
    return InTransaction(db, [&] {
        int starred = 0;
        // Each id is its own statement. An id missing from News selects no row, and an existing
        // star is ignored, so neither adds to the count.
        for (std::int64_t id : newsIds)
            starred += db.SQLExec(kStar, {SQLTime(when), id});
        return starred;
    });
}

int UnstarItems(TliteDB& db, std::span<const std::int64_t> newsIds) {
    return InTransaction(db, [&] {
        int unstarred = 0;
        // Deleting an id that has no star row changes nothing and adds nothing.
        for (std::int64_t id : newsIds)
            unstarred += db.SQLExec(kUnstar, {id});
        return unstarred;
    });
}

std::unordered_set<std::int64_t> StarredAmong(TliteDB& db, std::span<const std::int64_t> newsIds) {
    std::unordered_set<std::int64_t> starred;
    // Ids go in slices of kBatch, each with exactly as many placeholders as ids: 1200 ids give
    // statements of 500, 500 and 200. An empty span runs no statement and returns an empty set.
    for (std::size_t first = 0; first < newsIds.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, newsIds.size() - first);
        std::string sql = "select New_id from starred where New_id in (?";
        for (std::size_t i = 1; i < count; ++i)
            sql += ",?";
        sql += ')';
        // Each int64 id becomes an integer SQLParam, bound to one "?" in order.
        std::vector<SQLParam> values(newsIds.begin() + static_cast<std::ptrdiff_t>(first),
                                     newsIds.begin() + static_cast<std::ptrdiff_t>(first + count));
        db.SQLForEachRow(sql, values,
                         [&starred](const TRowView& row) { starred.insert(row.AsInteger(0)); });
    }
    return starred;
}

bool IsStarred(TliteDB& db, std::int64_t newsId) {
    // Counts matching rows, with 0 as the fallback, so any row means starred.
    return db.SQLValueInt("select count(*) from starred where New_id=?", {newsId}, 0) > 0;
}

TStarStatement StarStatement(std::int64_t newsId, bool star, TDateTime when) {
    // The same statements StarItems and UnstarItems run, so a queued change behaves like a direct
    // one.
    if (star)
        return {kStar, {SQLTime(when), newsId}};
    return {kUnstar, {newsId}};
}

TStarredScope StarredScopeOf(TliteDB& db, std::int64_t groupId) {
    // Kind 16 is an account node.
    const std::int64_t account = db.SQLValueInt(
        "select p.Group_ID from ChannelGroup g join ChannelGroup p on p.Group_ID=g.Parent_id "
        "where g.Group_ID=? and p.kind=16",
        {groupId}, 0);
    return {account};
}

std::int64_t AccountOfItem(TliteDB& db, std::int64_t newsId) {
    return db.SQLValueInt("select account_id from account_item where New_id=?", {newsId}, 0);
}

TStarredCondition StarredCondition(const TStarredScope& scope) {
    // Local scope: starred items that have no account_item row at all.
    if (scope.accountId == 0)
        return {"New_ID in (select s.New_id from starred s where not exists (select 1 from "
                "account_item a where a.New_id=s.New_id))",
                {}};
    // Account scope: starred items whose account_item row names this account, bound as the one
    // value.
    return {"New_ID in (select s.New_id from starred s join account_item a on "
            "a.New_id=s.New_id where a.account_id=?)",
            {scope.accountId}};
}

TStarredCounts CountStarred(TliteDB& db, const TStarredScope& scope) {
    const TStarredCondition condition = StarredCondition(scope);
    TStarredCounts counts;
    try {
        // The scope's condition is appended after "mark<>'H' and". The case expression is NULL for
        // unread rows, which count() skips, so the second column counts only the read ones.
        db.SQLForEachRow("select count(*),count(case when ifRead='Y' then 1 end) from News "
                         "where mark<>'H' and " +
                             condition.sql,
                         condition.values, [&counts](const TRowView& row) {
                             counts.total = static_cast<int>(row.AsInteger(0));
                             counts.read = static_cast<int>(row.AsInteger(1));
                         });
    } catch (const std::exception&) {
        LogDroppedError("starred items", "count statement failed, the Starred node shows 0");
        return {};
    }
    return counts;
}

} // namespace tw
