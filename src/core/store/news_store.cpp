// The update path's statements on News and Channel.
#include "store/news_store.h"

#include "platform/debug_log.h"
#include "store/item_identity.h"
#include "store/news_story.h"
#include "store/quote_sql.h"
#include "store/lite_db.h"
#include "store/result_data.h"
#include "store/sql_param.h"

#include <sqlite3.h>

namespace tw {

TNewsRow MakeNewsRow(std::string titleKey, std::string_view link, std::string_view category,
                     std::string_view author, std::string_view description,
                     std::string_view enclosure, std::string_view content, TDateTime pubTime,
                     std::string_view guid) {
    TNewsRow row;
    row.title = std::move(titleKey);
    row.link = QuoteSQL(link, false);
    row.category = QuoteSQL(category, false);
    row.author = QuoteSQL(author, false);
    row.description = QuoteSQL(description, false);
    row.enclosure = QuoteSQL(enclosure, false);
    row.content = QuoteSQL(content, false);
    row.guid = std::string(guid);
    row.pubTime = pubTime;
    return row;
}

namespace {

constexpr const char* kInsertNews =
    " Insert into News(Channel_id,ifread,mark,title,link,category,author,description,"
    "pubtime,downtime,enclosure,watches) values(?,?,?,?,?,?,?,?,?,?,?,'')";
// A star a rule gave an arriving item (starred_items.h keeps the table's rules).
constexpr const char* kInsertStar = "Insert or ignore into starred(New_id,starred_time) values(?,?)";
// The title key of an item a rule deleted: TKnownItems counts it as known, so the next update
// does not store the item again.
constexpr const char* kInsertDeleted =
    "Insert into rule_deleted(Channel_id,title,deltime) values(?,?,?)";
constexpr const char* kInsertReadNews =
    " Insert into News(Channel_id,ifread,mark,title,link,category,author,description,"
    "pubtime,downtime,enclosure,watches) values(?,?,'N',?,?,?,?,?,?,?,?,'')";
// An item's fuller text, beside its row; it goes with the row (news_content_cleanup).
constexpr const char* kInsertContent = "Insert into news_content(New_id,content) values(?,?)";
// Renaming clears the mark (channel_pending_title_renamed), so the title is taken once.
constexpr const char* kTakeFeedTitle =
    "Update Channel set title=? where Channel_id=? and exists (select 1 from "
    "channel_pending_title where Channel_id=?)";
constexpr const char* kUpdateChannelContent =
    "Update Channel set downtime=?,content=? where Channel_id=?";
constexpr const char* kUpdateChannelTime = "Update Channel set downtime=? where Channel_id=?";

// Nothing of the transaction was stored.
TStoreItemsResult FailedResult(std::string failure) {
    TStoreItemsResult result;
    result.failure = std::move(failure);
    return result;
}

bool Stopping(const TNewsStore::StopCheck& stop) {
    return stop && stop();
}

} // namespace

std::string StoreFailureText(int code, std::string_view engineMessage) {
    const std::string detail = " (" + std::string(engineMessage) + ")";
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return "the disk is full" + detail;
    case SQLITE_READONLY:
        return "the news store is read-only" + detail;
    default:
        return "the news store could not be written" + detail;
    }
}

std::string StoreFailureText(const std::exception& error) {
    if (const auto* store = dynamic_cast<const DatabaseError*>(&error))
        return StoreFailureText(store->Code(), store->what());
    return StoreFailureText(SQLITE_ERROR, error.what());
}

TCommitGuard::TCommitGuard(TliteDB& db) : db_(db) {
    db_.StartTransaction();
}

bool TCommitGuard::Commit() {
    if (!db_.InTransaction()) {
        // The engine rolled the transaction back itself (a full disk, an I/O error).
        if (failure_.empty())
            failure_ = StoreFailureText(SQLITE_ABORT, "the transaction was rolled back");
        return false;
    }
    try {
        db_.Commit();
        return true;
    } catch (const std::exception& error) {
        failure_ = StoreFailureText(error);
        LogDroppedError("news store", "a commit (rolled back): " + failure_);
    }
    try {
        if (db_.InTransaction())
            db_.Rollback();
    } catch (const std::exception&) {
        LogDroppedError("news store", "a rollback after a failed commit");
    }
    return false;
}

TCommitGuard::~TCommitGuard() {
    try {
        if (db_.InTransaction())
            db_.Commit();
    } catch (...) {
        // A commit that fails leaves the store to roll back; nothing more to do here.
        LogDroppedError("news store", "a commit");
    }
}

std::int64_t TNewsStore::InsertItem(std::int64_t channelId, const TNewsRow& row,
                                    TDateTime downTime, bool read) {
    db_.SQLExec(kInsertReadNews,
                {channelId, SQLChar(read ? 'Y' : 'N'), SQLBorrowed(row.title),
                 SQLBorrowed(row.link), SQLBorrowed(row.category), SQLBorrowed(row.author),
                 SQLBorrowed(row.description), SQLTime(row.pubTime), SQLTime(downTime),
                 SQLBorrowed(row.enclosure)});
    const std::int64_t newsId = db_.LastInsertRowId();
    if (!row.content.empty())
        db_.SQLExec(kInsertContent, {newsId, SQLBorrowed(row.content)});
    StoreItemEnclosures(db_, newsId, channelId, row.enclosures);
    RecordStory(db_, newsId, channelId, row);
    return newsId;
}

TStoreItemsResult TNewsStore::StoreItems(std::int64_t channelId, const std::vector<TNewsRow>& rows,
                                         TDateTime downTime, int contentLen, int maxPerUpdate,
                                         const StopCheck& stop, std::string_view feedTitle) {
    TStoreItemsResult result;
    const SQLParam stamp = SQLTime(downTime);
    // The transaction is a write transaction from its start, so the identifiers the store
    // assigns (New_ID is the row key) cannot meet those of another process writing the same
    // store: the reader and tidewire-cli each take the next free one under the write lock.
    TCommitGuard transaction(db_);
    bool failed = false;
    bool channelUpdated = false;
    bool capped = false;
    // Whether an item is new is decided here, under the write lock, against what the store
    // holds now: the worker's snapshot may be older than the items another process (a second
    // tidewire-cli, the window) stored meanwhile. Only items stored before this transaction
    // count, so two items of this download with the same title are both kept.
    TKnownItems known(db_, channelId);
    known.Below(db_.SQLValueInt("select max(New_id) from News", {}, 0));
    for (const TNewsRow& row : rows) {
        if (Stopping(stop))
            return result; // neither the rest nor the channel row: incomplete
        try {
            if (known.Contains(row.title))
                continue;
            if (row.deleted) {
                db_.SQLExec(kInsertDeleted, {channelId, row.title, stamp});
                continue;
            }
            // The row's texts are bound where they are: a description is not copied again.
            db_.SQLExec(kInsertNews,
                        {channelId, SQLChar(row.read ? 'Y' : 'N'), SQLChar(row.mark),
                         SQLBorrowed(row.title), SQLBorrowed(row.link),
                         SQLBorrowed(row.category), SQLBorrowed(row.author),
                         SQLBorrowed(row.description), SQLTime(row.pubTime), stamp,
                         SQLBorrowed(row.enclosure)});
            const std::int64_t newsId = db_.LastInsertRowId();
            if (!row.content.empty())
                db_.SQLExec(kInsertContent, {newsId, SQLBorrowed(row.content)});
            StoreItemEnclosures(db_, newsId, channelId, row.enclosures);
            RecordStory(db_, newsId, channelId, row);
            if (row.starred)
                db_.SQLExec(kInsertStar, {newsId, stamp});
            result.countsMarked = result.countsMarked || row.read || row.mark == 'H';
            result.labelsMarked = result.labelsMarked || row.starred ||
                                  (row.mark != 'N' && row.mark != 'H');
            for (const std::string& rule : row.notices)
                result.notices.push_back({rule, row.title});
        } catch (const std::exception& error) {
            if (result.failure.empty())
                result.failure = StoreFailureText(error);
            LogDroppedError("news store", "an item of channel " + std::to_string(channelId));
            // A full disk makes the engine roll the whole transaction back: nothing of it is
            // stored, and the rest must not be written one by one outside it.
            if (!db_.InTransaction())
                return FailedResult(result.failure);
            failed = true;
            continue;
        }
        ++result.stored;
        if (maxPerUpdate > 0 && result.stored == maxPerUpdate) {
            capped = true;
            break;
        }
    }
    if (!capped && Stopping(stop))
        return result;
    if (!feedTitle.empty() && result.stored > 0) {
        try {
            db_.SQLExec(kTakeFeedTitle, {std::string(feedTitle), channelId, channelId});
            result.titleTaken = sqlite3_changes(db_.Handle()) > 0;
            // A feed titled like the stand-in changes nothing, so the trigger keeps the mark.
            if (result.titleTaken)
                db_.SQLExec("Delete from channel_pending_title where Channel_id=?", {channelId});
        } catch (const std::exception&) {
            // The stand-in title stays until a later update; the items are stored.
            LogDroppedError("news store", "the feed's title for channel " +
                                              std::to_string(channelId));
            if (!db_.InTransaction())
                return FailedResult(StoreFailureText(SQLITE_ABORT, "rolled back"));
        }
    }
    try {
        // Items that were not stored must be fetched again: with one missing, the text length
        // is recorded as unknown, so the next download is read in full.
        db_.SQLExec(kUpdateChannelContent, {stamp, failed ? 0 : contentLen, channelId});
        channelUpdated = true;
    } catch (const std::exception& error) {
        if (result.failure.empty())
            result.failure = StoreFailureText(error);
        LogDroppedError("news store", "the download time of channel " + std::to_string(channelId));
        if (!db_.InTransaction())
            return FailedResult(result.failure);
        failed = true;
    }
    // The items count as stored only once they are committed: a failed commit must not
    // let the caller record the feed's validators.
    if (!transaction.Commit())
        return FailedResult(transaction.Failure());
    result.complete = channelUpdated && !failed;
    return result;
}

TChannelCounts TNewsStore::CountChannel(std::int64_t channelId) {
    TChannelCounts counts;
    counts.total = static_cast<int>(db_.SQLValueInt(
        "select Count(*) from News where Channel_id=? and mark<>'H'", {channelId}, 0));
    counts.readCount = static_cast<int>(
        db_.SQLValueInt("select Count(*) from News where Channel_id=? and mark<>'H' and ifread='Y'",
                        {channelId}, 0));
    return counts;
}

void TNewsStore::MarkTitlePending(std::int64_t channelId) {
    db_.SQLExec("Insert or replace into channel_pending_title(Channel_id) values(?)", {channelId});
}

bool TNewsStore::RecordDownload(std::int64_t channelId, TDateTime downTime,
                                std::optional<int> contentLen, std::string* failure) {
    try {
        if (contentLen)
            db_.SQLExec(kUpdateChannelContent, {SQLTime(downTime), *contentLen, channelId});
        else
            db_.SQLExec(kUpdateChannelTime, {SQLTime(downTime), channelId});
    } catch (const std::exception& error) {
        if (failure)
            *failure = StoreFailureText(error);
        LogDroppedError("news store", "the download time of channel " + std::to_string(channelId));
        return false;
    }
    return true;
}

std::optional<TChannelCounts> TNewsStore::ApplyRetention(std::int64_t channelId, int maxNews,
                                                         int previousTotal, int stored,
                                                         const StopCheck& stop) {
    // Labelled and starred items are what the user keeps: they stay whatever the limit, so
    // the count of kept items can exceed it.
    const int labelled =
        previousTotal == 0
            ? 0
            : static_cast<int>(db_.SQLValueInt(
                  "select Count(*) from News where Channel_id=? and mark<>'H' and (mark<>'N' or "
                  "New_id in (select New_id from starred))",
                  {channelId}, 0));
    if (previousTotal + stored <= maxNews + labelled)
        return std::nullopt;
    if (previousTotal == 0) {
        // A channel's first update keeps the highest identifiers (and any item starred
        // already, which a sync may have brought before the first update).
        const auto rows =
            db_.SQLQuery("select New_Id from News where Channel_id=? Order by New_id DESC limit ?",
                         {channelId, maxNews});
        if (rows->RecordCount() > 0) {
            const std::int64_t cut = rows->Row(rows->RecordCount() - 1)->AsInteger(0);
            db_.SQLExec("delete from News where New_id<? and Channel_id=? and New_id not in "
                        "(select New_id from starred)",
                        {cut, channelId});
        }
    } else {
        // Labelled and starred items stay; the others beyond MaxNews go, oldest first.
        const auto rows = db_.SQLQuery("select New_id from News where Channel_id=?  and "
                                       "(mark='N' or mark='H') and New_id not in (select New_id "
                                       "from starred) Order by pubtime DESC",
                                       {channelId});
        TCommitGuard transaction(db_);
        for (int index = maxNews < 0 ? 0 : maxNews; index < rows->RecordCount(); ++index) {
            if (Stopping(stop))
                break;
            db_.SQLExec("delete from News where new_ID=?", {rows->Row(index)->AsInteger(0)});
        }
    }
    // Recounted rather than derived, so hidden items among those kept are not counted and
    // the read count never exceeds the total.
    return CountChannel(channelId);
}

} // namespace tw
