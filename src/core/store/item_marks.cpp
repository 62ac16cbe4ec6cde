// Read marks of news items by id.
#include "store/item_marks.h"

#include "store/lite_db.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace tw {

std::vector<std::int64_t> UnknownItems(TliteDB& db, std::span<const std::int64_t> newsIds) {
    std::vector<std::int64_t> unknown;
    std::unordered_set<std::int64_t> seen;
    for (std::int64_t id : newsIds) {
        // The seen set skips repeats, so each id is looked up and reported once, in the order it
        // first appears.
        if (!seen.insert(id).second)
            continue;
        if (db.SQLValueInt("select count(*) from News where New_id=?", {id}, 0) == 0)
            unknown.push_back(id);
    }
    return unknown;
}

int SetItemsRead(TliteDB& db, std::span<const std::int64_t> newsIds, bool read) {
    std::optional<TTransaction> own;
    // A transaction is opened only when the caller has none. If a statement throws, the own
    // transaction is destroyed without Commit.
    if (!db.InTransaction())
        own.emplace(db);
    int changed = 0;
    for (std::int64_t id : newsIds)
        changed += db.SQLExec(read ? "update News set ifread='Y' where New_id=? and ifread<>'Y'"
                                   : "update News set ifread='N' where New_id=? and ifread<>'N'",
                              {id});
    if (own)
        own->Commit();
    return changed;
}

} // namespace tw
