// The SQL worker: queued statements, channel batches, retention.
#include "feeds/sql_excl_thread.h"

#include "app/dispatcher.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/quote_sql.h"
#include "store/wal_checkpointer.h"

#include <cassert>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

namespace {

// How long the SQL worker waits for the next batch before it looks again whether downloads
// still run; Wake ends the wait earlier.
constexpr std::chrono::milliseconds kBatchWait{200};

// Unchanged channels whose download times go into one transaction at most.
constexpr std::size_t kDownloadsPerTransaction = 64;

} // namespace

TSQLExclThread::TSQLExclThread(TUpdateEngine& engine) : engine_(engine) {}
TSQLExclThread::~TSQLExclThread() = default;

bool TSQLExclThread::StopRequested() const {
    return engine_.sqlTerminated_ || engine_.stopSqlWorker_;
}

void TSQLExclThread::RunPendingStatements() {
    std::uint64_t through = 0;
    std::vector<TSQLStatement> pending = engine_.TakePendingSQL(&through);
    if (pending.empty())
        return;
    // Once this ends, in the store or not, reading the store no longer runs behind them.
    struct Written {
        TUpdateEngine& engine;
        std::uint64_t through;
        ~Written() { engine.StatementsWritten(through); }
    } written{engine_, through};
    TCommitGuard transaction(*connection_);
    for (const TSQLStatement& statement : pending) {
        try {
            connection_->SQLExec(statement.sql, statement.values);
        } catch (const std::exception&) {
            // A failing statement is skipped; the others still run.
            LogDroppedError("SQL worker", "a queued statement");
            // Unless the engine rolled the transaction back (a full disk): then none of them
            // is stored, and the rest is not written one by one outside it.
            if (!connection_->InTransaction()) {
                LogDroppedError("SQL worker", "the queued statements (rolled back)");
                break;
            }
        }
    }
}

void TSQLExclThread::Execute() {
    assert(!engine_.dispatcher_.isUiThread());
    if (StopRequested())
        return;
    try {
        connection_ = engine_.dm_.DB().Clone();
    } catch (const std::exception& error) {
        // The engine reports it once and decides when to try again (SqlOpenFailed).
        engine_.sqlOpenError_ = "The news store cannot be opened: " + std::string(error.what());
        engine_.sqlOpenFailed_ = true;
        return;
    }
    // The worker commits a transaction per channel: checkpoints of the log run beside it
    // rather than in its commits.
    std::optional<TWalCheckpointer> checkpointer;
    checkpointer.emplace(*connection_);
    while (!StopRequested()) {
        try {
            RunPendingStatements();
        } catch (const std::exception&) {
            // The store could not start a transaction; the statements are lost, the
            // batches are still tried.
            LogDroppedError("SQL worker", "the queued statements");
        }
        const std::uint64_t wakesSeen = engine_.batchList_.Wakes();
        std::unique_ptr<TUpdateBatch> batch = engine_.batchList_.TakeFirst();
        if (!batch) {
            // While downloads run, more batches follow soon: the worker waits for them with
            // its connection and prepared statements, instead of ending and being started
            // again (a thread and a store connection) for every channel.
            if (engine_.RunningWorkers() == 0)
                break;
            if (engine_.PendingCount() > 0)
                continue;
            batch = engine_.batchList_.TakeFirstWaiting(kBatchWait, wakesSeen);
            if (!batch)
                continue; // woken: statements, a stop, or the last download ended
        }
        if (batch->kind == TUpdateBatch::Kind::Downloaded) {
            StoreDownloads(std::move(batch));
            continue;
        }
        bool goOn = true;
        // A node deleted since its update started is not stored.
        if (engine_.host_.NodeAlive(batch->Ref())) {
            try {
                goOn = StoreBatch(*batch);
            } catch (const std::exception& error) {
                // The batch is given up; its channel shows the old counts until the next
                // update, and counts as failed.
                LogDroppedError("SQL worker", "the batch of node " + batch->Ref());
                ReportStoreFailure(batch->channel, StoreFailureText(error));
            }
        }
        engine_.batchList_.Done(batch->Ref());
        engine_.Post(
            [engine = &engine_, ref = batch->Ref()] { engine->host_.RefreshIfShownEmpty(ref); });
        if (!goOn)
            break;
    }
    checkpointer.reset();
    connection_.reset();
}

bool TSQLExclThread::StoreBatch(const TUpdateBatch& batch) {
    switch (batch.kind) {
    case TUpdateBatch::Kind::Outline:
        // The tree adds the channels and queues their rows; nothing to wait for here.
        engine_.Post([engine = &engine_, ref = batch.Ref(), outlines = batch.outlines] {
            engine->host_.AddOutlineChannels(ref, outlines);
        });
        return true;
    case TUpdateBatch::Kind::Downloaded: {
        std::string failure;
        const bool recorded =
            TNewsStore(*connection_)
                .RecordDownload(batch.channel.ID, batch.downTime, batch.contentLen, &failure);
        if (!recorded)
            ReportStoreFailure(batch.channel, failure);
        if (recorded && batch.validators && engine_.fetchState_)
            engine_.fetchState_->RecordValidators(batch.channel.ID, batch.validators->address,
                                                  batch.validators->etag,
                                                  batch.validators->lastModified);
        engine_.Post([engine = &engine_, ref = batch.Ref(), downTime = batch.downTime] {
            engine->host_.SetDownTime(ref, downTime);
        });
        return true;
    }
    case TUpdateBatch::Kind::Items:
        return StoreItems(batch);
    }
    return true;
}

void TSQLExclThread::StoreDownloads(std::unique_ptr<TUpdateBatch> first) {
    std::vector<std::unique_ptr<TUpdateBatch>> batches;
    batches.push_back(std::move(first));
    // When nothing changed, every channel brings only its download time: a transaction each
    // would cost more than the downloads themselves.
    while (batches.size() < kDownloadsPerTransaction)
        if (auto next = engine_.batchList_.TakeFirstOfKind(TUpdateBatch::Kind::Downloaded))
            batches.push_back(std::move(next));
        else
            break;
    std::vector<const TUpdateBatch*> recorded;
    std::vector<const TUpdateBatch*> refused;
    std::string failure;
    std::vector<std::pair<std::string, TDateTime>> downTimes;
    try {
        TCommitGuard transaction(*connection_);
        TNewsStore store(*connection_);
        for (const auto& batch : batches) {
            // A node deleted since its update started is not stored.
            if (!engine_.host_.NodeAlive(batch->Ref()))
                continue;
            if (store.RecordDownload(batch->channel.ID, batch->downTime, batch->contentLen,
                                     &failure))
                recorded.push_back(batch.get());
            else
                refused.push_back(batch.get());
            downTimes.emplace_back(batch->Ref(), batch->downTime);
            // The engine rolled the transaction back (a full disk): the rest waits for the
            // next update rather than being written one by one outside it.
            if (!connection_->InTransaction())
                break;
        }
        if (!transaction.Commit()) {
            if (failure.empty())
                failure = transaction.Failure();
            refused.insert(refused.end(), recorded.begin(), recorded.end());
            recorded.clear();
        }
    } catch (const std::exception& error) {
        // No transaction: nothing was recorded; the channels stay due.
        LogDroppedError("SQL worker", "the download times of unchanged channels");
        failure = StoreFailureText(error);
        recorded.clear();
        refused.clear();
        for (const auto& batch : batches)
            refused.push_back(batch.get());
    }
    for (const TUpdateBatch* batch : refused)
        ReportStoreFailure(batch->channel, failure);
    if (engine_.fetchState_) {
        for (const TUpdateBatch* batch : recorded)
            if (batch->validators)
                engine_.fetchState_->RecordValidators(batch->channel.ID, batch->validators->address,
                                                      batch->validators->etag,
                                                      batch->validators->lastModified);
    }
    std::vector<std::string> refs;
    for (const auto& batch : batches) {
        engine_.batchList_.Done(batch->Ref());
        refs.push_back(batch->Ref());
    }
    engine_.Post([engine = &engine_, downTimes = std::move(downTimes), refs = std::move(refs)] {
        for (const auto& [ref, downTime] : downTimes)
            engine->host_.SetDownTime(ref, downTime);
        for (const std::string& ref : refs)
            engine->host_.RefreshIfShownEmpty(ref);
    });
}

void TSQLExclThread::ReportStoreFailure(const TChannelEntry& entry, const std::string& failure) {
    engine_.Post([engine = &engine_, entry, failure] {
        engine->host_.ChannelStoreFailed(entry, failure);
    });
}

bool TSQLExclThread::StoreItems(const TUpdateBatch& batch) {
    const TChannelEntry& entry = batch.channel;
    const TUpdateSettings settings = engine_.Settings();
    const auto stop = [this] { return StopRequested(); };
    TNewsStore store(*connection_);
    // At most MaxNews items are stored per update.
    const TStoreItemsResult inserted =
        store.StoreItems(entry.ID, batch.items, batch.downTime, batch.contentLen.value_or(0),
                         settings.autoCleanup ? entry.MaxNews : 0, stop,
                         batch.feedTitle.empty() ? std::string()
                                                 : QuoteSQL(batch.feedTitle, false));
    if (!inserted.failure.empty())
        ReportStoreFailure(entry, inserted.failure);
    TStoredBatch result;
    result.stored = inserted.stored;
    result.complete = inserted.complete;
    result.contentLen = inserted.complete ? batch.contentLen.value_or(0) : 0;
    if (inserted.titleTaken)
        result.newTitle = batch.feedTitle;
    if (result.complete && batch.validators && engine_.fetchState_)
        engine_.fetchState_->RecordValidators(entry.ID, batch.validators->address,
                                              batch.validators->etag,
                                              batch.validators->lastModified);

    const bool stopping = StopRequested();
    if (!stopping && settings.autoCleanup) {
        if (const auto counts =
                store.ApplyRetention(entry.ID, entry.MaxNews, entry.Total, result.stored, stop)) {
            result.total = counts->total;
            result.readCount = counts->readCount;
        }
    }
    // Items a rule stored read or hidden change the counts otherwise than by `stored`.
    if (inserted.countsMarked && !result.total) {
        try {
            const TChannelCounts counts = store.CountChannel(entry.ID);
            result.total = counts.total;
            result.readCount = counts.readCount;
        } catch (const std::exception&) {
            LogDroppedError("SQL worker", "the counts of node " + batch.Ref());
        }
    }
    result.labelsMarked = inserted.labelsMarked;
    for (const TRuleNotice& notice : inserted.notices)
        engine_.Post([engine = &engine_, ref = batch.Ref(), notice] {
            engine->host_.ShowRuleNotice(ref, notice.rule, notice.title);
        });

    engine_.Post([engine = &engine_, ref = batch.Ref(), downTime = batch.downTime, result] {
        engine->host_.SetDownTime(ref, downTime);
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
