// Counting, deleting and compacting for the cleanup wizard and `tidewire-cli cleanup`.
#include "store/news_cleanup.h"

#include "store/lite_db.h"

namespace tw {

int CleanupAgeDays(TCleanupAge age) {
    switch (age) {
    case TCleanupAge::All:
        return 0;
    case TCleanupAge::OneWeek:
        return 7;
    case TCleanupAge::TwoWeeks:
        return 14;
    case TCleanupAge::OneMonth:
        return 30;
    case TCleanupAge::ThreeMonths:
        return 90;
    }
    return 0;
}

TCleanupCondition CleanupCondition(const TCleanupOptions& options) {
    TCleanupCondition condition;
    const auto append = [&condition](std::string_view part) {
        if (!condition.sql.empty())
            condition.sql += " and ";
        condition.sql += part;
    };
    if (options.olderThanDays > 0) {
        const TDateTime today = options.today != 0 ? options.today : Today();
        append("downtime<=?");
        condition.values.push_back(SQLTime(today - options.olderThanDays));
    }
    if (!options.includeUnread)
        append("ifRead='Y'");
    // Labelled items (red, green, blue) and starred ones are spared; hidden ones ('H') are
    // not labelled.
    if (!options.includeLabelled)
        append("(mark<>'B' and mark<>'G' and mark<>'R') and New_id not in (select New_id from "
               "starred)");
    return condition;
}

namespace {

// Rows deleted between two progress calls.
constexpr int kCleanupSlice = 200;

std::string Where(const TCleanupCondition& condition, std::string_view head) {
    std::string sql(head);
    if (!condition.sql.empty()) {
        sql += head.find(" where ") == std::string_view::npos ? " where (" : " and (";
        sql += condition.sql;
        sql += ')';
    }
    return sql;
}

} // namespace

std::int64_t CountCleanupNews(TliteDB& db, const TCleanupOptions& options) {
    const TCleanupCondition condition = CleanupCondition(options);
    return db.SQLValueInt(Where(condition, "select Count(*) from News"), condition.values, 0);
}

TCleanupResult RunNewsCleanup(TliteDB& db, const TCleanupOptions& options,
                              const TCleanupProgress& progress) {
    const TCleanupCondition condition = CleanupCondition(options);
    std::vector<std::int64_t> channels;
    const auto rows = db.SQLQuery("select Channel_id from Channel order by Channel_id");
    for (const TRowData& row : *rows)
        channels.push_back(row.AsInteger(0));

    TCleanupResult result;
    TTransaction transaction(db);
    // A channel's items go in slices, so that the caller hears from the deletion (and the
    // window paints) every few hundred rows even when one channel holds thousands.
    std::string perSlice = "delete from News where New_id in (select New_id from News where "
                           "Channel_id=?";
    if (!condition.sql.empty())
        perSlice += " and (" + condition.sql + ")";
    perSlice += " limit ?)";
    const int total = static_cast<int>(channels.size()) + 1;
    int done = 0;
    for (std::int64_t channel : channels) {
        std::vector<SQLParam> values{SQLParam(channel)};
        values.insert(values.end(), condition.values.begin(), condition.values.end());
        values.emplace_back(kCleanupSlice);
        for (;;) {
            const int deleted = db.SQLExec(perSlice, values);
            result.deleted += deleted;
            const bool channelDone = deleted < kCleanupSlice;
            if (channelDone)
                ++done;
            if (progress && !progress(done, total)) {
                result.cancelled = true;
                result.deleted = 0;
                return result; // the transaction rolls back
            }
            if (channelDone)
                break;
        }
    }
    // Items whose channel is gone were counted; they go as well.
    result.deleted += db.SQLExec(
        Where(condition,
              "delete from News where Channel_id not in (select Channel_id from Channel)"),
        condition.values);
    if (progress && !progress(++done, total)) {
        result.cancelled = true;
        result.deleted = 0;
        return result;
    }
    transaction.Commit();
    result.remaining = db.SQLValueInt("select Count(*) from News", {}, 0);
    return result;
}

std::int64_t StoreSizeBytes(TliteDB& db) {
    return db.SQLValueInt("PRAGMA page_count", {}, 0) * db.SQLValueInt("PRAGMA page_size", {}, 0);
}

std::int64_t CompactStore(TliteDB& db) {
    const std::int64_t before = StoreSizeBytes(db);
    db.SQLExec("VACUUM");
    // The compacted pages are in the log until a checkpoint writes them back to the file.
    db.SQLValue("PRAGMA wal_checkpoint(TRUNCATE)", {}, "");
    const std::int64_t after = StoreSizeBytes(db);
    return before > after ? before - after : 0;
}

} // namespace tw
