// The sync run of one account: sends the changes of read marks and stars the service has not
// acknowledged yet, brings the service's folders and subscriptions into the account's branch
// of the tree, stores the items that arrived since the last sync and applies the service's
// read and starred lists to the items kept here. A change made here and not yet acknowledged
// always wins over what the service says: its row in sync_pending protects the item until
// the service took it.
//
// Runs on a worker thread with its own store connection; every network call happens outside
// a transaction, and each transaction is short (one batch of items, the tree changes, the
// state changes), so the window and the update engine keep writing meanwhile. Not for
// deciding when to sync (the window's timers, tidewire-cli sync) nor for edits of the
// account's channels (account_edits.h).
#pragma once

#include "sync/accounts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

class TDataModule;
class TliteDB;

// What one sync of one account did.
struct TSyncReport {
    std::int64_t account = 0; // the account's node id
    bool ok = false;          // every step ran to its end
    std::string error;        // why not, for people, naming the account; empty when ok
    int sent = 0;             // queued changes the service acknowledged
    int received = 0;         // items stored (new, or linked to one kept here)
    int requests = 0;         // HTTP requests the service object made
    int statesChanged = 0;    // items whose read mark or star the service's lists changed
    bool treeChanged = false; // folders or channels of the account were added, changed or removed
    // Channels that received items (for the window's counts).
    std::vector<std::int64_t> channelsWithNewItems;
};

struct TSyncControl {
    // Polled between steps and batches (and handed to the service's requests); true ends the
    // sync with what was done so far kept, reported as stopped.
    std::function<bool()> stop;
    // The step under way for a progress display: a text ("Sending changes", "Receiving
    // items") and how far it is (done of total; total 0 when unknown).
    std::function<void(const std::string& step, int done, int total)> progress;
};

// How much a sync asks for at once; the defaults suit the services, tests use small ones.
struct TSyncLimits {
    // Ids asked for per page of an id list: the most the services hand out at once (one that
    // hands out fewer says so with a continuation), so a sync reads its lists in few requests.
    int idsPerPage = 10000;
    int maxIdPages = 1000;  // pages read of one id list at most (a bound against a service
                            // that never ends its continuation)
};

// Syncs `account` through `service` on `db`, a connection of the calling thread (not the
// window's). Never throws for a failing service or store: the report says what went wrong.
TSyncReport SyncAccount(TDataModule& dm, TliteDB& db, const TAccount& account,
                        ISyncService& service, const TSyncControl& control = {},
                        const TSyncLimits& limits = {});

// Syncs the account with its kept password through a service made by `maker` (empty:
// NewSyncService) on a connection of its own, opened here. Never throws.
TSyncReport SyncAccountWithPassword(TDataModule& dm, const TAccount& account,
                                    const TSyncControl& control = {},
                                    const TSyncServiceMaker& maker = {});

} // namespace tw
