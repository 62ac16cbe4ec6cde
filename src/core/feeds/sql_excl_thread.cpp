// The SQL worker: pending statements, channel batches, retention.
#include "feeds/sql_excl_thread.h"

#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "store/data_module.h"
#include "store/lite_db.h"

namespace tw {

namespace {

// Commits an open transaction whatever happened inside it: stops take effect between
// statements and never leave a transaction open.
class TCommitGuard {
public:
    explicit TCommitGuard(TliteDB& db) : db_(db) { db_.StartTransaction(); }
    ~TCommitGuard() {
        try {
            if (db_.InTransaction())
                db_.Commit();
        } catch (...) {
            // A commit that fails leaves the engine to roll back; nothing more to do here.
        }
    }
    TCommitGuard(const TCommitGuard&) = delete;
    TCommitGuard& operator=(const TCommitGuard&) = delete;

private:
    TliteDB& db_;
};

} // namespace

TSQLExclThread::TSQLExclThread(TUpdateEngine& engine) : engine_(engine) {}
TSQLExclThread::~TSQLExclThread() = default;

bool TSQLExclThread::StopRequested() const {
    return engine_.sqlTerminated_ || engine_.stopSqlWorker_;
}

void TSQLExclThread::RunPendingStatements() {
    std::vector<TSQLStatement> pending = engine_.TakePendingSQL();
    if (pending.empty())
        return;
    TCommitGuard transaction(*connection_);
    for (const TSQLStatement& statement : pending) {
        try {
            connection_->SQLExec(statement.sql, statement.values);
        } catch (const std::exception&) {
            // A failing statement is skipped; the others still run.
        }
    }
}

void TSQLExclThread::Execute() {
    if (StopRequested())
        return;
    try {
        connection_ = engine_.dm_.DB().Clone();
    } catch (const std::exception&) {
        return;
    }
    while (!StopRequested()) {
        try {
            RunPendingStatements();
        } catch (const std::exception&) {
            // The store could not start a transaction; the statements are lost, the
            // batches are still tried.
        }
        std::unique_ptr<TUpdateBatch> batch = engine_.batchList_.TakeFirst();
        if (!batch)
            break;
        std::optional<TChannelEntry> entry;
        engine_.RunOnUi([&] { entry = engine_.host_.FindEntry(batch->ref); });
        if (!entry) {
            engine_.batchList_.Done(batch->ref);
            continue; // the node was deleted meanwhile
        }
        bool goOn = true;
        if (batch->outline) {
            int added = 0;
            engine_.RunOnUi(
                [&] { added = engine_.host_.AddOutlineChannels(batch->ref, batch->outlines); });
        } else {
            try {
                goOn = StoreBatch(*entry, *batch);
            } catch (const std::exception&) {
                // The batch is given up; its channel shows the old counts until the next
                // update.
            }
        }
        engine_.batchList_.Done(batch->ref);
        engine_.Post(
            [engine = &engine_, ref = batch->ref] { engine->host_.RefreshIfShownEmpty(ref); });
        if (!goOn)
            break;
    }
    connection_.reset();
}

bool TSQLExclThread::StoreBatch(const TChannelEntry& entry, const TUpdateBatch& batch) {
    const TUpdateSettings settings = engine_.Settings();
    const int previousTotal = entry.Total;
    TStoredBatch result;
    const std::size_t lastLine = batch.statements.size();
    {
        TCommitGuard transaction(*connection_);
        bool failed = false;
        bool channelUpdated = false;
        for (std::size_t line = 1; line <= lastLine; ++line) {
            if (StopRequested())
                break;
            const TSQLStatement& statement = batch.statements[line - 1];
            try {
                connection_->SQLExec(statement.sql, statement.values);
            } catch (const std::exception&) {
                failed = true;
                continue;
            }
            if (line != lastLine) {
                ++result.stored;
            } else {
                channelUpdated = true;
            }
            // At most MaxNews items are stored per update.
            if (settings.autoCleanup && line != lastLine && result.stored == entry.MaxNews) {
                const TSQLStatement& channelUpdate = batch.statements.back();
                try {
                    connection_->SQLExec(channelUpdate.sql, channelUpdate.values);
                    channelUpdated = true;
                } catch (const std::exception&) {
                    failed = true;
                }
                break;
            }
        }
        result.complete = channelUpdated && !failed;
        result.contentLen = result.complete ? batch.contentLen : 0;
    }
    if (result.complete && engine_.fetchState_ && batch.contentLen != 0)
        engine_.fetchState_->RecordValidators(batch.channelId, batch.address, batch.etag,
                                              batch.lastModified);

    const bool stopping = StopRequested();
    if (!stopping && settings.autoCleanup) {
        const std::int64_t id = entry.ID;
        const int labelled =
            previousTotal == 0
                ? 0
                : static_cast<int>(connection_->SQLValueInt(
                      "select Count(*) from News where Channel_id=? and mark<>'H' and mark<>'N'",
                      {id}, 0));
        if (previousTotal + result.stored > entry.MaxNews + labelled) {
            if (previousTotal == 0) {
                // A channel's first update keeps the highest identifiers.
                const auto rows = connection_->SQLQuery(
                    "select New_Id from News where Channel_id=? Order by New_id DESC limit ?",
                    {id, entry.MaxNews});
                if (rows->RecordCount() > 0) {
                    const std::int64_t cut = rows->Row(rows->RecordCount() - 1)->AsInteger(0);
                    connection_->SQLExec("delete from News where New_id<? and Channel_id=?",
                                         {cut, id});
                }
            } else {
                // Labelled items stay; the others beyond MaxNews go, oldest first.
                const auto rows = connection_->SQLQuery(
                    "select New_id from News where Channel_id=?  and (mark='N' or mark='H') "
                    "Order by pubtime DESC",
                    {id});
                TCommitGuard transaction(*connection_);
                for (int index = entry.MaxNews < 0 ? 0 : entry.MaxNews; index < rows->RecordCount();
                     ++index) {
                    if (StopRequested())
                        break;
                    connection_->SQLExec("delete from News where new_ID=?",
                                         {rows->Row(index)->AsInteger(0)});
                }
            }
            // Recounted rather than derived, so hidden items among those kept are not
            // counted and the read count never exceeds the total.
            result.total = static_cast<int>(connection_->SQLValueInt(
                "select Count(*) from News where Channel_id=? and mark<>'H'", {id}, 0));
            result.readCount = static_cast<int>(connection_->SQLValueInt(
                "select Count(*) from News where Channel_id=? and mark<>'H' and ifread='Y'", {id},
                0));
        }
    }

    engine_.Post([engine = &engine_, ref = batch.ref, result] {
        engine->host_.ApplyStoredBatch(ref, result);
        engine->host_.BatchStored(ref, result.stored);
    });
    if (result.stored > 0 && settings.ShowTraytooltip) {
        const std::string text = UpdateBalloonText(entry.Title, result.stored);
        engine_.Post([engine = &engine_, text] {
            engine->host_.ShowUpdateBalloon(std::string(kUpdateBalloonTitle), text);
        });
    }
    return !stopping;
}

} // namespace tw
