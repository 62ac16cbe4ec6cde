// TSQLExclThread: the one writer of the store besides the few direct writes that pause it.
// On its own connection it runs the statements queued by the user interface, then turns
// each channel's batch into calls on TNewsStore (items in one transaction, retention, the
// download time), records the download's validators once the batch is stored, and has the
// UI thread show the result. It never waits for the UI thread.
#pragma once

#include "feeds/update_batch.h"

#include <memory>
#include <string>
#include <vector>

namespace tw {

class TliteDB;
class TUpdateEngine;

class TSQLExclThread {
public:
    explicit TSQLExclThread(TUpdateEngine& engine);
    ~TSQLExclThread();

    void Execute();
    // Stores one batch of any kind; false when a stop asks the worker to end.
    bool StoreBatch(const TUpdateBatch& batch);

private:
    bool StopRequested() const;
    void RunPendingStatements();
    bool StoreItems(const TUpdateBatch& batch);
    // Records the downloads that brought nothing new (`first` and those right behind it in
    // the batch list) in one transaction, and hands their results to the UI thread at once.
    void StoreDownloads(std::unique_ptr<TUpdateBatch> first);
    // Tells the host (on the UI thread) that the store refused the channel's results.
    void ReportStoreFailure(const TChannelEntry& entry, const std::string& failure);

    TUpdateEngine& engine_;
    std::unique_ptr<TliteDB> connection_;
};

} // namespace tw
