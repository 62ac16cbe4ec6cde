// The update engine: the update queue and working set, the priority entry, the batch list
// and the pending statements of the user interface, up to MaxUpdateWorkers update workers
// (TRssThread) and the one SQL worker (TSQLExclThread) that writes everything to the store, with
// stop, pause and resume. The window and tidewire-cli drive it the same way; it talks to the tree
// only through TUpdateHost, on the UI thread, by way of the dispatcher.
//
// Every public operation runs on the UI thread (asserted). Workers reach the UI thread only
// through the engine's list of UI events (node images, counts, status texts, ends of runs),
// never waiting for it: they append an event, and one posted call runs every event that has
// gathered, in order (see TUiPacing). An operation that must wait for workers (stop, pause,
// destruction) blocks until their threads have ended and then runs what they left. When the last
// work is done the engine reports idle through the idle handler; waiting for a run to end means
// running the UI loop until that handler is called.
//
// Not for the timers themselves (update_schedule.h has their rules) nor for tree nodes
// (browse/tree_update_host.h turns nodes into references).
#pragma once

#include "feeds/arrival_rules.h"
#include "feeds/host_gate.h"
#include "feeds/thread_strings.h"
#include "feeds/update_batch.h"
#include "feeds/update_host.h"
#include "store/statement_sink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tw {

class Dispatcher;
class LoopDispatcher;
class TDataModule;
class TFetchStateStore;
class TGlobal;

// Concurrent update workers; fixed.
inline constexpr int MaxUpdateWorkers = 4;

// Queue flags: update only when due, update now (the user asked), the priority entry.
inline constexpr int kUpdateIfDue = 0;
inline constexpr int kUpdateNow = 1;
inline constexpr int kUpdatePriority = 2;

// After this many consecutive failed connections (no answer at all) a worker stops showing
// its progress text.
inline constexpr int kQuietAfterFailures = 6;

// The settings the engine reads; the window copies them from TGlobal when they change.
struct TUpdateSettings {
    bool autoCleanup = true;
    bool ShowTraytooltip = false;
    bool ApplyAllChannel = true;
    int TTL = 120;
    // Downloads at once against one host (THostGate); 0 for no limit.
    int maxPerHost = kDefaultMaxPerHost;
};
TUpdateSettings UpdateSettingsOf(const TGlobal& global);

// How the engine hands its events to the UI thread. The defaults hand each event over as soon
// as the UI thread takes it (tidewire-cli, tests); the window lets events gather so that one
// call applies the changes of many channels, and shows the "Updating channel" text only a
// few times a second (each showing repaints the status bar).
struct TUiPacing {
    // An event waits at most this long for others to join it.
    int eventDelayMs = 0;
    // The progress text of a channel's start is shown at most once in this time; a newer
    // one replaces one not shown yet, any other status text drops it.
    int progressTextMs = 0;
    // One call runs events for at most about this long, then lets the loop breathe and goes
    // on in a call of its own (0: every gathered event at once). A thousand channels failing
    // within one gathering must not hold the window still.
    int sliceMs = 0;
};

// True when the whole minutes since the channel's last update exceed its interval (or TTL
// when one interval applies to all channels).
bool IsDue(const TChannelEntry& entry, const TUpdateSettings& settings, TDateTime now);

// The longest a back-off stretches a channel's interval, in minutes (a day).
inline constexpr int kMaxBackoffMinutes = 24 * 60;
// The minutes between a channel's automatic updates: its own interval (`ownInterval`, 0 for
// none) or the program's, doubled for each failure in a row after the first
// (`slowFailures`), up to a day (an interval already longer is kept).
int EffectiveInterval(const TChannelEntry& entry, const TUpdateSettings& settings,
                      int ownInterval, int slowFailures);
// IsDue with the channel's own interval and its back-off.
bool IsDueWith(const TChannelEntry& entry, const TUpdateSettings& settings, TDateTime now,
               int ownInterval, int slowFailures);

// The tray balloon after a channel got new items.
inline constexpr std::string_view kUpdateBalloonTitle = "Information";
std::string UpdateBalloonText(std::string_view title, int count);

// Runs the UI thread's messages until `done()` holds; the engine calls it once the worker
// threads have ended, when what `done` waits for has been posted already. The window passes
// its event loop; tidewire-cli and tests pass LoopPump.
using TMessagePump = std::function<void(const std::function<bool()>& done)>;
TMessagePump LoopPump(LoopDispatcher& dispatcher);

class TUpdateEngine : public TStatementSink {
public:
    // `fetchState` may be null (no conditional requests, no Retry-After memory).
    TUpdateEngine(TDataModule& dm, TUpdateHost& host, Dispatcher& dispatcher, TMessagePump pump,
                  TFetchStateStore* fetchState);
    // Stops everything as at closing (Shutdown).
    ~TUpdateEngine() override;
    TUpdateEngine(const TUpdateEngine&) = delete;
    TUpdateEngine& operator=(const TUpdateEngine&) = delete;

    // Where the user's rules come from: called on the UI thread when a run of updates starts
    // (and by ReloadArrivalRules), so that rules edited since, and channels moved between
    // folders, count from the next run. Without a source no rules apply.
    using TArrivalRulesSource = std::function<std::shared_ptr<const IArrivalRules>()>;
    void SetArrivalRulesSource(TArrivalRulesSource source);
    // Reads the rules again now (after the user changed them). UI thread.
    void ReloadArrivalRules();
    // The rules the workers apply; null when there are none. Any thread.
    std::shared_ptr<const IArrivalRules> ArrivalRules() const;

    void SetSettings(const TUpdateSettings& settings);
    TUpdateSettings Settings() const;
    void SetUiPacing(const TUiPacing& pacing);

    // Queues every feed channel of the tree, in tree order.
    void EnqueueAll(int flag);
    // Queues the given channels (the caller expanded folders into their channels).
    void EnqueueUpdate(const std::vector<std::string>& refs, int flag);
    // Queues one node unless it is queued, being updated or waiting to be stored, or has no
    // address; starts a worker.
    void EnqueueChannel(const std::string& ref, int flag);
    // The node goes first: queued with flag 2 and made the priority entry.
    void UpdateNodeNow(const std::string& ref);

    void StartUpdateWorker();

    // The statement sink of the program while the engine lives (it sets itself as the data
    // module's sink): statements of the user interface and the tree wait in the pending
    // statements and the SQL worker writes them before the next batch.
    void StartSqlWorker() override;
    // Appends a statement for the SQL worker; with `startWorker` starts it.
    void QueueSQL(std::string sql, std::vector<SQLParam> values, bool startWorker) override;
    // Holds the SQL worker back before a direct write to the shared connection: waits until
    // it has ended. Returns whether it was running.
    bool PauseSqlWorker() override;
    void ResumeSqlWorker() override;
    std::uint64_t QueuedThrough() const override;
    std::uint64_t WrittenThrough() const override { return writtenThrough_.load(); }

    // Takes the nodes out of every list, drops their batches, abandons their downloads and
    // resets their indicators. `refs` are the node and its descendants without children.
    void StopNodeUpdates(const std::vector<std::string>& refs);
    // Stops every worker, waits for them (a download is abandoned within a second), and with
    // `clear` empties the lists and resets every indicator.
    void StopAllUpdates(bool clear = true);
    // Closing for good: no new work is accepted, workers are stopped, and statements still
    // pending are written before returning.
    void Shutdown();

    // True while anything is queued, running or waiting to be stored.
    bool Busy() const;
    // Called on the UI thread whenever the engine becomes idle after work was handed to it
    // (queued channels, statements): nothing queued, running or waiting to be stored, and
    // every result shown. Once per busy stretch.
    void SetIdleHandler(std::function<void()> handler);
    int RunningWorkers() const;
    bool SqlWorkerRunning() const { return sqlWorkerCount_.load() > 0; }

    // The shared structures (workers use them; tests look at them).
    TThreadStrings& UpdateQueue() { return updateQueue_; }
    TThreadStrings& WorkingSet() { return workingSet_; }
    TBatchList& BatchList() { return batchList_; }
    std::string PriorityEntry() const;
    std::size_t PendingCount() const;

private:
    friend class TRssThread;
    friend class TSQLExclThread;

    struct TWorkerRecord {
        int id = 0;
        std::thread thread;
        std::atomic<bool> terminated{false};
        // StopNodeUpdates hit the channel this worker is downloading.
        std::atomic<bool> abandonCurrent{false};
        std::string currentRef; // under workersLock_
        bool finished = false;  // under workersLock_
    };

    bool OnUiThread() const;
    // Reports idle when work was handed over since the last report and none is left.
    void CheckIdle();
    // Blocks until the SQL worker's thread (and with `updateWorkers` every update worker's
    // thread) has ended.
    void WaitForThreads(bool updateWorkers);
    void UpdateWorkerEnded(int id);
    void SqlWorkerEnded();
    // The SQL worker ended without a connection: reports the store error once, tries again
    // after a growing pause, and after the last attempt gives up what waits (the channels
    // count as failed) so that the run can end.
    void SqlOpenFailed();
    void GiveUpStoring(const std::string& failure);
    // The first queue entry, or the priority entry first: the channel as it was queued and
    // the flag.
    bool TakeNextEntry(TChannelEntry& entry, int& flag);
    void ReleaseClaim(const std::string& ref);
    // In the queue or taken off it by a worker.
    bool QueuedOrClaimed(const std::string& ref);
    // Takes the pending statements; `through` receives the number of the last one taken, for
    // StatementsWritten once they are in the store (or given up).
    std::vector<TSQLStatement> TakePendingSQL(std::uint64_t* through = nullptr);
    void StatementsWritten(std::uint64_t through);
    void SetCurrentRef(TWorkerRecord& record, const std::string& ref);
    // Appends `fn` to the UI events; the UI thread runs it later, after every event appended
    // before it. Dropped if the engine is gone by then. Any thread.
    void Post(std::function<void()> fn);
    // The status text of a channel whose update starts (paced, see TUiPacing). Any thread.
    void PostProgressText(std::string text);
    // A channel's update starts: its indicators, unless a stop came in between. Any thread.
    void PostBeginNodeUpdate(const std::string& ref);
    // Runs the UI events gathered so far (and those appended meanwhile by the events
    // themselves are left for the next run), then shows a waiting progress text when its
    // time has come. UI thread.
    // Runs the gathered events; `sliced` keeps to the pacing's slice (the posted calls do,
    // a pump that waits for them does not).
    void RunUiEvents(bool sliced = false);
    // The posted call that runs the events.
    void ScheduleUiEvents(int delayMs);
    // Any status text but the progress of a channel: shown at once; a progress text still
    // waiting is dropped. UI thread.
    void ShowStatusText(const std::string& text);
    void ShowProgressIfDue();
    // Runs the message pump until `done()`, running the UI events between checks.
    void PumpUntil(const std::function<bool()>& done);
    void FlushFetchState();
    void WritePendingNow();

    TDataModule& dm_;
    TUpdateHost& host_;
    Dispatcher& dispatcher_;
    TMessagePump pump_;
    TFetchStateStore* fetchState_;
    // Every worker passes it before a download (the per-host limit).
    THostGate hostGate_;

    mutable std::mutex settingsLock_;
    TUpdateSettings settings_;
    TArrivalRulesSource rulesSource_;                  // UI thread
    std::shared_ptr<const IArrivalRules> arrivalRules_; // under settingsLock_

    TThreadStrings updateQueue_;
    TThreadStrings workingSet_;
    std::string priorityEntry_; // under the queue's write lock
    // References taken off the queue by a worker that has not put them into the working
    // set yet; under the queue's write lock. A node is thus always in one of the lists
    // while its update runs, and cannot be queued twice.
    std::multiset<std::string> claimed_;
    // The channel snapshot of every queued reference, taken on the UI thread when it was
    // queued; under the queue's write lock.
    std::map<std::string, TChannelEntry, std::less<>> queuedEntries_;
    TBatchList batchList_;
    mutable std::mutex pendingLock_;
    std::vector<TSQLStatement> pendingSQL_;
    std::uint64_t queuedThrough_ = 0; // statements ever queued; under pendingLock_
    std::atomic<std::uint64_t> writtenThrough_{0};

    mutable std::mutex workersLock_;
    std::map<int, std::unique_ptr<TWorkerRecord>> workers_;
    int runningWorkers_ = 0;
    int nextWorkerId_ = 1;

    // Worker and SQL threads signal their end here, under workersLock_.
    std::condition_variable threadEnded_;
    bool sqlThreadActive_ = false; // under workersLock_

    // UI thread only.
    std::function<void()> idleHandler_;
    bool workSinceIdle_ = false;
    // The channels queued in this busy stretch and how many of them a worker took so far
    // (skipped ones too); the progress text shows "n of N". Both start again at idle.
    std::atomic<int> runQueued_{0};
    std::atomic<int> runTaken_{0};

    // The SQL worker could not open its connection: set by it before it ends, read on the UI
    // thread once it is joined (the join orders the two).
    bool sqlOpenFailed_ = false;
    std::string sqlOpenError_;
    // UI thread: failed opens in a row, and whether a retry waits for its time.
    int sqlOpenFailures_ = 0;
    bool sqlRetryScheduled_ = false;

    std::atomic<int> sqlWorkerCount_{0};
    std::thread sqlThread_;
    std::atomic<bool> sqlTerminated_{false};

    std::atomic<bool> closing_{false};
    std::atomic<bool> stopUpdates_{false};
    std::atomic<bool> stopSqlWorker_{false};

    // UI events appended by the workers, run in order on the UI thread.
    std::mutex eventsLock_;
    std::deque<std::function<void()>> uiEvents_;
    bool eventsPosted_ = false; // a call to run them is on its way; under eventsLock_
    TUiPacing pacing_;          // set before work starts; read under eventsLock_
    // UI thread only: the progress text waiting for its turn, and when one was last shown.
    std::optional<std::string> pendingProgress_;
    std::chrono::steady_clock::time_point progressShown_{};

    // Stops counted, so that a UI event can tell whether a stop came after it was made: the
    // count at the last stop of each node and of all nodes (the maps are UI thread only).
    std::atomic<std::uint64_t> stops_{0};
    std::map<std::string, std::uint64_t, std::less<>> stoppedAt_;
    std::uint64_t allStoppedAt_ = 0;

    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

// The status text while a channel updates: "Updating 3 of 12 channels: Title"; the channel
// count is left out when `queued` is not known (0).
std::string UpdateProgressText(int taken, int queued, const std::string& title);

} // namespace tw
