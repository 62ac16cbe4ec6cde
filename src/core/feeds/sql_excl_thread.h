// TSQLExclThread: the one writer of the store besides the few direct writes that pause it.
// On its own connection it runs the pending statements of the user interface and the
// workers, then each channel's batch in one transaction, applies the channel's retention
// limit, and has the UI thread show the new counts.
#pragma once

#include "feeds/update_batch.h"

#include <memory>

namespace tw {

class TliteDB;
class TUpdateEngine;

class TSQLExclThread {
public:
    explicit TSQLExclThread(TUpdateEngine& engine);
    ~TSQLExclThread();

    void Execute();
    // Stores one item batch and applies retention; false when a stop asks the worker to end.
    bool StoreBatch(const TChannelEntry& entry, const TUpdateBatch& batch);

private:
    bool StopRequested() const;
    void RunPendingStatements();

    TUpdateEngine& engine_;
    std::unique_ptr<TliteDB> connection_;
};

} // namespace tw
