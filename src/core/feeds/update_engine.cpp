// The update engine's shared structures and the operations the UI thread runs on them.
#include "feeds/update_engine.h"

#include "app/dispatcher.h"
#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "feeds/fetch_state.h"
#include "feeds/rss_thread.h"
#include "feeds/sql_excl_thread.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <set>

namespace tw {

namespace {

// Opening attempts of the SQL worker before what waits for it is given up, and the pause
// after the first failed one (it doubles after each).
constexpr int kSqlOpenAttempts = 5;
constexpr int kSqlOpenFirstPauseMs = 250;

} // namespace

TUpdateSettings UpdateSettingsOf(const TGlobal& global) {
    TUpdateSettings settings;
    settings.autoCleanup = global.AutoCleanup;
    settings.ShowTraytooltip = global.ShowTrayTooltip;
    settings.ApplyAllChannel = global.ApplyAllChannel;
    settings.TTL = global.TTL;
    settings.maxPerHost = global.MaxPerHost;
    return settings;
}

bool IsDue(const TChannelEntry& entry, const TUpdateSettings& settings, TDateTime now) {
    // Counted in whole milliseconds first, so that a time stored as a fraction of a day
    // does not lose a minute to rounding.
    const double milliseconds = std::round((now - entry.DownTime) * 86400000.0);
    const double minutes = std::floor(milliseconds / 60000.0);
    const int interval = settings.ApplyAllChannel ? settings.TTL : entry.Interval;
    return minutes > interval;
}

int EffectiveInterval(const TChannelEntry& entry, const TUpdateSettings& settings,
                      int ownInterval, int slowFailures) {
    int interval = ownInterval > 0            ? ownInterval
                   : settings.ApplyAllChannel ? settings.TTL
                                              : entry.Interval;
    interval = std::max(interval, 1);
    // The first failure may be a hiccup; each one after it doubles the wait.
    for (int doubling = 1; doubling < slowFailures && interval < kMaxBackoffMinutes; ++doubling)
        interval = std::min(interval * 2, kMaxBackoffMinutes);
    return interval;
}

bool IsDueWith(const TChannelEntry& entry, const TUpdateSettings& settings, TDateTime now,
               int ownInterval, int slowFailures) {
    if (ownInterval <= 0 && slowFailures <= 1)
        return IsDue(entry, settings, now);
    const double milliseconds = std::round((now - entry.DownTime) * 86400000.0);
    const double minutes = std::floor(milliseconds / 60000.0);
    return minutes > EffectiveInterval(entry, settings, ownInterval, slowFailures);
}

std::string UpdateBalloonText(std::string_view title, int count) {
    return "[" + std::string(title) + "] update successfully,add " + std::to_string(count) +
           " news items!";
}

TMessagePump LoopPump(LoopDispatcher& dispatcher) {
    // The engine pumps only once its threads have ended, so what `done` waits for is already
    // posted and the first pass over the queue finds it.
    return [&dispatcher](const std::function<bool()>& done) {
        // Bounded all the same: a loop that never ends would hide a broken promise.
        dispatcher.processUntil(done, 10000);
    };
}

TUpdateEngine::TUpdateEngine(TDataModule& dm, TUpdateHost& host, Dispatcher& dispatcher, TMessagePump pump,
                             TFetchStateStore* fetchState)
    : dm_(dm), host_(host), dispatcher_(dispatcher), pump_(std::move(pump)),
      fetchState_(fetchState) {
    assert(dispatcher_.isUiThread());
    dm_.SetStatementSink(this);
}

TUpdateEngine::~TUpdateEngine() {
    try {
        Shutdown();
    } catch (...) {
        // Closing must not fail; whatever could not be written is lost.
        LogDroppedError("update engine", "writing what was pending at closing");
    }
    if (&dm_.Statements() == this)
        dm_.SetStatementSink(nullptr);
}

void TUpdateEngine::SetSettings(const TUpdateSettings& settings) {
    {
        std::lock_guard guard(settingsLock_);
        settings_ = settings;
    }
    hostGate_.SetLimit(settings.maxPerHost);
}

void TUpdateEngine::SetArrivalRulesSource(TArrivalRulesSource source) {
    assert(OnUiThread());
    rulesSource_ = std::move(source);
    ReloadArrivalRules();
}

void TUpdateEngine::ReloadArrivalRules() {
    assert(OnUiThread());
    std::shared_ptr<const IArrivalRules> rules;
    if (rulesSource_) {
        try {
            rules = rulesSource_();
        } catch (const std::exception&) {
            // Rules that cannot be read apply to nothing; the update itself goes on.
            LogDroppedError("update engine", "the rules on arriving news");
        }
    }
    if (rules && rules->Empty())
        rules.reset();
    std::lock_guard guard(settingsLock_);
    arrivalRules_ = std::move(rules);
}

std::shared_ptr<const IArrivalRules> TUpdateEngine::ArrivalRules() const {
    std::lock_guard guard(settingsLock_);
    return arrivalRules_;
}

TUpdateSettings TUpdateEngine::Settings() const {
    std::lock_guard guard(settingsLock_);
    return settings_;
}

void TUpdateEngine::SetUiPacing(const TUiPacing& pacing) {
    std::lock_guard guard(eventsLock_);
    pacing_ = pacing;
}

void TUpdateEngine::Post(std::function<void()> fn) {
    int delayMs = -1;
    {
        std::lock_guard guard(eventsLock_);
        uiEvents_.push_back(std::move(fn));
        if (!eventsPosted_) {
            eventsPosted_ = true;
            delayMs = pacing_.eventDelayMs;
        }
    }
    if (delayMs >= 0)
        ScheduleUiEvents(delayMs);
}

void TUpdateEngine::ScheduleUiEvents(int delayMs) {
    std::weak_ptr<int> alive = lifeToken_;
    dispatcher_.postAfter(delayMs, [this, alive] {
        if (!alive.lock())
            return;
        {
            // Events appended from now on need a call of their own.
            std::lock_guard guard(eventsLock_);
            eventsPosted_ = false;
        }
        RunUiEvents(true);
    });
}

void TUpdateEngine::RunUiEvents(bool sliced) {
    assert(OnUiThread());
    std::size_t count = 0;
    int sliceMs = 0;
    {
        std::lock_guard guard(eventsLock_);
        count = uiEvents_.size();
        sliceMs = sliced ? pacing_.sliceMs : 0;
    }
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(sliceMs);
    // One at a time off the front: an event that runs the UI loop (and with it another run
    // of the events) cannot overtake one appended before it.
    for (std::size_t i = 0; i < count; ++i) {
        if (sliceMs > 0 && i > 0 && std::chrono::steady_clock::now() >= sliceEnd) {
            // The rest keeps its place at the front and runs as soon as the loop has served
            // what waits (paints, input, timers).
            {
                std::lock_guard guard(eventsLock_);
                eventsPosted_ = true;
            }
            ScheduleUiEvents(0);
            break;
        }
        std::function<void()> event;
        {
            std::lock_guard guard(eventsLock_);
            if (uiEvents_.empty())
                break;
            event = std::move(uiEvents_.front());
            uiEvents_.pop_front();
        }
        try {
            event();
        } catch (...) {
            // An event has nobody to report to; the others still run.
            LogDroppedError("update engine", "a change of the tree or the window");
        }
    }
    ShowProgressIfDue();
}

void TUpdateEngine::PostProgressText(std::string text) {
    Post([this, text = std::move(text)]() mutable { pendingProgress_ = std::move(text); });
}

void TUpdateEngine::ShowProgressIfDue() {
    if (!pendingProgress_)
        return;
    TUiPacing pacing;
    {
        std::lock_guard guard(eventsLock_);
        pacing = pacing_;
    }
    const int paceMs = pacing.progressTextMs;
    const auto now = std::chrono::steady_clock::now();
    const auto due = progressShown_ + std::chrono::milliseconds(paceMs);
    if (paceMs <= 0 || now >= due) {
        progressShown_ = now;
        const std::string text = std::move(*pendingProgress_);
        pendingProgress_.reset();
        host_.SetStatusText(text);
        return;
    }
    // Shown when its time comes, unless a newer text or the end of the run replaces it.
    bool schedule = false;
    {
        std::lock_guard guard(eventsLock_);
        schedule = !eventsPosted_;
        eventsPosted_ = true;
    }
    if (schedule) {
        // No later than the next events would have run, so that they are not held back.
        int waitMs =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        if (pacing.eventDelayMs > 0)
            waitMs = std::min(waitMs, pacing.eventDelayMs);
        ScheduleUiEvents(waitMs);
    }
}

void TUpdateEngine::PostBeginNodeUpdate(const std::string& ref) {
    Post([this, ref, seen = stops_.load()] {
        // The update was stopped after the worker began it: its indicators were reset then,
        // and this late change must not mark the node again.
        if (allStoppedAt_ > seen)
            return;
        if (auto stopped = stoppedAt_.find(ref);
            stopped != stoppedAt_.end() && stopped->second > seen)
            return;
        host_.BeginNodeUpdate(ref);
    });
}

void TUpdateEngine::ShowStatusText(const std::string& text) {
    assert(OnUiThread());
    pendingProgress_.reset();
    progressShown_ = std::chrono::steady_clock::now();
    host_.SetStatusText(text);
}

void TUpdateEngine::PumpUntil(const std::function<bool()>& done) {
    // The workers have ended; what they left in the UI events runs here, without waiting for
    // the posted call.
    pump_([this, &done] {
        RunUiEvents();
        return done();
    });
}

bool TUpdateEngine::OnUiThread() const {
    return dispatcher_.isUiThread();
}

void TUpdateEngine::SetIdleHandler(std::function<void()> handler) {
    assert(OnUiThread());
    idleHandler_ = std::move(handler);
}

void TUpdateEngine::CheckIdle() {
    assert(OnUiThread());
    if (!workSinceIdle_ || Busy())
        return;
    workSinceIdle_ = false;
    runQueued_ = 0;
    runTaken_ = 0;
    // The run is over: a channel's progress text waiting for its turn would outlive it, and
    // every change a worker made before a stop has run.
    pendingProgress_.reset();
    stoppedAt_.clear();
    if (idleHandler_)
        idleHandler_();
}

void TUpdateEngine::EnqueueAll(int flag) {
    assert(OnUiThread());
    if (closing_)
        return;
    EnqueueUpdate(host_.FeedChannelRefs(), flag);
}

void TUpdateEngine::EnqueueUpdate(const std::vector<std::string>& refs, int flag) {
    if (closing_)
        return;
    for (const std::string& ref : refs)
        EnqueueChannel(ref, flag);
}

void TUpdateEngine::EnqueueChannel(const std::string& ref, int flag) {
    assert(OnUiThread());
    // The order of the checks follows a node's way through the lists (queue, taken,
    // working set, batch list), each added to before it leaves the previous one.
    if (closing_ || QueuedOrClaimed(ref) || workingSet_.ContainsNode(ref) ||
        batchList_.InExecSQL(ref))
        return;
    std::optional<TChannelEntry> entry = host_.FindEntry(ref);
    if (!entry || entry->InExecSQL || entry->Link.empty())
        return;
    // A new run of updates reads the rules as they are now.
    if (!Busy())
        ReloadArrivalRules();
    // The worker takes this snapshot with the entry; it never asks the tree again.
    updateQueue_.Locked(
        [&](TThreadStrings::TEntries&) { queuedEntries_[ref] = std::move(*entry); });
    updateQueue_.Add(ref + "|" + std::to_string(flag));
    ++runQueued_;
    workSinceIdle_ = true;
    StartUpdateWorker();
}

void TUpdateEngine::UpdateNodeNow(const std::string& ref) {
    EnqueueChannel(ref, kUpdatePriority);
    if (!updateQueue_.ContainsNode(ref))
        return;
    updateQueue_.Locked([&](TThreadStrings::TEntries&) { priorityEntry_ = ref; });
}

std::string TUpdateEngine::PriorityEntry() const {
    std::string entry;
    const_cast<TThreadStrings&>(updateQueue_).Locked([&](TThreadStrings::TEntries&) {
        entry = priorityEntry_;
    });
    return entry;
}

bool TUpdateEngine::QueuedOrClaimed(const std::string& ref) {
    assert(OnUiThread());
    bool found = false;
    // A reference has its snapshot from just before it is queued until a worker takes it or
    // it is removed, always on this thread or under the queue's lock together with the queue
    // entry, so the snapshot index answers for the queue without scanning it (queuing
    // thousands of channels would otherwise compare every pair).
    updateQueue_.Locked([&](TThreadStrings::TEntries&) {
        found = claimed_.count(ref) > 0 || queuedEntries_.count(ref) > 0;
    });
    return found;
}

void TUpdateEngine::ReleaseClaim(const std::string& ref) {
    updateQueue_.Locked([&](TThreadStrings::TEntries&) {
        if (auto it = claimed_.find(ref); it != claimed_.end())
            claimed_.erase(it);
    });
}

bool TUpdateEngine::TakeNextEntry(TChannelEntry& entry, int& flag) {
    bool taken = false;
    updateQueue_.Locked([&](TThreadStrings::TEntries& entries) {
        std::string ref;
        if (!priorityEntry_.empty()) {
            ref = priorityEntry_;
            priorityEntry_.clear();
            for (std::size_t i = entries.size(); i > 0; --i) {
                if (TThreadStrings::EntryBelongsTo(entries[i - 1], ref)) {
                    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i - 1));
                    break;
                }
            }
            flag = kUpdatePriority;
        } else {
            if (entries.empty())
                return;
            const std::string text = std::move(entries.front());
            entries.pop_front();
            const std::size_t bar = text.rfind('|');
            ref = bar == std::string::npos ? text : text.substr(0, bar);
            flag = bar == std::string::npos || bar + 1 >= text.size() ? kUpdateIfDue
                                                                      : text[bar + 1] - '0';
        }
        claimed_.insert(ref);
        // Every queued reference has its snapshot; a reference queued twice (which the checks
        // of EnqueueChannel prevent) would find it taken and is given up as a deleted node.
        if (auto snapshot = queuedEntries_.find(ref); snapshot != queuedEntries_.end()) {
            entry = std::move(snapshot->second);
            queuedEntries_.erase(snapshot);
        } else {
            entry = TChannelEntry{};
            entry.Ref = ref;
        }
        taken = true;
    });
    return taken;
}

void TUpdateEngine::StartUpdateWorker() {
    assert(OnUiThread());
    if (closing_ || stopUpdates_)
        return;
    {
        std::lock_guard guard(workersLock_);
        if (runningWorkers_ >= MaxUpdateWorkers)
            return;
        auto record = std::make_unique<TWorkerRecord>();
        record->id = nextWorkerId_++;
        TWorkerRecord* worker = record.get();
        // Recorded as running before it starts, so a second call counts it.
        ++runningWorkers_;
        workers_[worker->id] = std::move(record);
        worker->thread = std::thread([this, worker] {
            try {
                TRssThread(*this, worker).Execute();
            } catch (...) {
                // Nothing escapes a worker; the entry it was on is given up.
                LogDroppedError("update worker", "the rest of its run");
            }
            const int id = worker->id;
            {
                std::lock_guard inner(workersLock_);
                --runningWorkers_;
                worker->finished = true;
                worker->currentRef.clear();
            }
            threadEnded_.notify_all();
            // The SQL worker waits for batches only while downloads run.
            batchList_.Wake();
            Post([this, id] { UpdateWorkerEnded(id); });
        });
    }
    host_.SetStopAllEnabled(true);
}

void TUpdateEngine::UpdateWorkerEnded(int id) {
    assert(OnUiThread());
    std::unique_ptr<TWorkerRecord> record;
    {
        std::lock_guard guard(workersLock_);
        auto it = workers_.find(id);
        if (it != workers_.end()) {
            record = std::move(it->second);
            workers_.erase(it);
        }
    }
    if (record && record->thread.joinable())
        record->thread.join();
    if (RunningWorkers() > 0 || stopSqlWorker_) {
        CheckIdle();
        return;
    }
    // A channel queued while the last workers were leaving would wait for the next update
    // otherwise; start a worker for it instead of dropping it.
    if (!closing_ && !stopUpdates_ && !updateQueue_.Empty()) {
        StartUpdateWorker();
        return;
    }
    updateQueue_.Locked([&](TThreadStrings::TEntries& entries) {
        entries.clear();
        queuedEntries_.clear();
    });
    workingSet_.Clear();
    host_.SetStopAllEnabled(false);
    host_.SetTrayAnimation(false);
    ShowStatusText({});
    FlushFetchState();
    CheckIdle();
}

int TUpdateEngine::RunningWorkers() const {
    std::lock_guard guard(workersLock_);
    return runningWorkers_;
}

void TUpdateEngine::StartSqlWorker() {
    assert(OnUiThread());
    // A worker that could not open the store is started again when its pause is over.
    if (closing_ || stopSqlWorker_ || sqlWorkerCount_.load() > 0 || sqlRetryScheduled_)
        return;
    if (PendingCount() == 0 && batchList_.Count() == 0)
        return;
    if (sqlThread_.joinable())
        sqlThread_.join();
    sqlWorkerCount_.fetch_add(1);
    sqlTerminated_ = false;
    workSinceIdle_ = true;
    {
        std::lock_guard guard(workersLock_);
        sqlThreadActive_ = true;
    }
    sqlThread_ = std::thread([this] {
        try {
            TSQLExclThread(*this).Execute();
        } catch (...) {
            // Nothing escapes the SQL worker; what it could not store stays unstored.
            LogDroppedError("SQL worker", "the rest of its run");
        }
        {
            std::lock_guard guard(workersLock_);
            sqlThreadActive_ = false;
        }
        threadEnded_.notify_all();
        Post([this] { SqlWorkerEnded(); });
    });
}

void TUpdateEngine::SqlWorkerEnded() {
    assert(OnUiThread());
    if (sqlThread_.joinable())
        sqlThread_.join();
    sqlWorkerCount_.fetch_sub(1);
    if (sqlOpenFailed_) {
        sqlOpenFailed_ = false;
        SqlOpenFailed();
        CheckIdle();
        return;
    }
    sqlOpenFailures_ = 0;
    if (RunningWorkers() == 0 && !stopSqlWorker_)
        ShowStatusText({});
    // Work handed over while the worker was leaving would otherwise wait for the next start.
    if (!closing_ && !stopSqlWorker_ && (PendingCount() > 0 || batchList_.Count() > 0))
        StartSqlWorker();
    else if (RunningWorkers() == 0)
        FlushFetchState();
    CheckIdle();
}

void TUpdateEngine::SqlOpenFailed() {
    assert(OnUiThread());
    const std::string failure = sqlOpenError_;
    if (++sqlOpenFailures_ == 1) {
        // Once per stretch of failures, not once per attempt.
        LogDroppedError("SQL worker", "its store connection: " + failure);
        ShowStatusText(failure);
    }
    if (closing_ || stopSqlWorker_)
        return;
    if (sqlOpenFailures_ >= kSqlOpenAttempts) {
        sqlOpenFailures_ = 0;
        GiveUpStoring(failure);
        return;
    }
    // 0.25 s, 0.5 s, 1 s, 2 s: the store may be back (a file system remounted, file handles
    // freed), but a worker started again at once would only spin.
    sqlRetryScheduled_ = true;
    std::weak_ptr<int> alive = lifeToken_;
    dispatcher_.postAfter(kSqlOpenFirstPauseMs << (sqlOpenFailures_ - 1), [this, alive] {
        if (!alive.lock())
            return;
        sqlRetryScheduled_ = false;
        StartSqlWorker();
        CheckIdle();
    });
}

void TUpdateEngine::GiveUpStoring(const std::string& failure) {
    assert(OnUiThread());
    std::uint64_t through = 0;
    const std::size_t statements = TakePendingSQL(&through).size();
    StatementsWritten(through);
    if (statements > 0)
        LogDroppedError("update engine",
                        std::to_string(statements) + " queued statements (the store cannot be opened)");
    for (const auto& batch : batchList_.TakeAll()) {
        // The channel's items come again with its next update: its text length is not kept.
        if (batch->kind != TUpdateBatch::Kind::Downloaded)
            host_.EndNodeUpdate(batch->Ref());
        if (batch->kind != TUpdateBatch::Kind::Outline)
            host_.ChannelStoreFailed(batch->channel, failure);
    }
}

void TUpdateEngine::QueueSQL(std::string sql, std::vector<SQLParam> values, bool startWorker) {
    assert(OnUiThread());
    workSinceIdle_ = true;
    {
        std::lock_guard guard(pendingLock_);
        pendingSQL_.push_back({std::move(sql), std::move(values)});
        ++queuedThrough_;
    }
    batchList_.Wake();
    if (startWorker)
        StartSqlWorker();
}

std::vector<TSQLStatement> TUpdateEngine::TakePendingSQL(std::uint64_t* through) {
    std::lock_guard guard(pendingLock_);
    std::vector<TSQLStatement> taken;
    taken.swap(pendingSQL_);
    if (through)
        *through = queuedThrough_;
    return taken;
}

std::uint64_t TUpdateEngine::QueuedThrough() const {
    std::lock_guard guard(pendingLock_);
    return queuedThrough_;
}

void TUpdateEngine::StatementsWritten(std::uint64_t through) {
    // Takes are ordered, so a later one never reports an earlier number.
    std::uint64_t seen = writtenThrough_.load();
    while (seen < through && !writtenThrough_.compare_exchange_weak(seen, through)) {
    }
}

std::size_t TUpdateEngine::PendingCount() const {
    std::lock_guard guard(pendingLock_);
    return pendingSQL_.size();
}

void TUpdateEngine::WaitForThreads(bool updateWorkers) {
    // No worker ever waits for the UI thread, so this thread may block until they have
    // ended; what they posted meanwhile is then run by the pump in one pass.
    std::unique_lock guard(workersLock_);
    threadEnded_.wait(
        guard, [&] { return !sqlThreadActive_ && (!updateWorkers || runningWorkers_ == 0); });
}

bool TUpdateEngine::PauseSqlWorker() {
    assert(OnUiThread());
    if (!SqlWorkerRunning())
        return false;
    stopSqlWorker_ = true;
    batchList_.Wake();
    WaitForThreads(false);
    PumpUntil([this] { return !SqlWorkerRunning(); });
    ShowStatusText(LangText("Message", "T2002", "Waiting..."));
    return true;
}

void TUpdateEngine::ResumeSqlWorker() {
    assert(OnUiThread());
    stopSqlWorker_ = false;
    StartSqlWorker();
    // The text goes again when the work ends; with nothing to do it would stay for good.
    ShowStatusText(Busy() ? LangText("Message", "T2003", "Start update...") : std::string());
    CheckIdle();
}

void TUpdateEngine::SetCurrentRef(TWorkerRecord& record, const std::string& ref) {
    std::lock_guard guard(workersLock_);
    record.currentRef = ref;
    record.abandonCurrent = false;
}

void TUpdateEngine::StopNodeUpdates(const std::vector<std::string>& refs) {
    assert(OnUiThread());
    const bool wasHeld = stopSqlWorker_.exchange(true);
    const std::uint64_t stop = ++stops_;
    const std::set<std::string> stopped(refs.begin(), refs.end());
    {
        std::lock_guard guard(workersLock_);
        for (auto& [id, record] : workers_)
            if (stopped.count(record->currentRef))
                record->abandonCurrent = true;
    }
    for (const std::string& ref : refs) {
        updateQueue_.RemoveNode(ref);
        updateQueue_.Locked([&](TThreadStrings::TEntries&) {
            if (priorityEntry_ == ref)
                priorityEntry_.clear();
            queuedEntries_.erase(ref);
        });
        workingSet_.RemoveNode(ref);
        batchList_.RemoveNode(ref);
        host_.ResetNodeIndicators(ref);
        stoppedAt_[ref] = stop;
    }
    stopSqlWorker_ = wasHeld;
    // A worker that saw the flag may have left with batches of other channels still waiting.
    StartSqlWorker();
    CheckIdle();
}

void TUpdateEngine::StopAllUpdates(bool clear) {
    assert(OnUiThread());
    stopSqlWorker_ = true;
    stopUpdates_ = true;
    sqlTerminated_ = true;
    {
        std::lock_guard guard(workersLock_);
        for (auto& [id, record] : workers_)
            record->terminated = true;
    }
    batchList_.Wake();
    WaitForThreads(true);
    PumpUntil([this] {
        std::lock_guard guard(workersLock_);
        return workers_.empty() && sqlWorkerCount_.load() == 0;
    });
    pendingProgress_.reset();
    if (clear) {
        workingSet_.Clear();
        updateQueue_.Locked([&](TThreadStrings::TEntries& entries) {
            entries.clear();
            queuedEntries_.clear();
            priorityEntry_.clear();
            claimed_.clear();
        });
        batchList_.ClearList();
        host_.ResetAllIndicators();
        allStoppedAt_ = ++stops_;
        stoppedAt_.clear();
    }
    stopUpdates_ = false;
    stopSqlWorker_ = false;
    sqlTerminated_ = false;
    host_.SetStopAllEnabled(false);
    host_.SetTrayAnimation(false);
    FlushFetchState();
    // Statements of the user interface are not given up by a stop.
    if (!closing_)
        StartSqlWorker();
    CheckIdle();
}

void TUpdateEngine::Shutdown() {
    assert(OnUiThread());
    if (closing_.exchange(true))
        return;
    StopAllUpdates(false);
    // No worker runs any more: from now on statements run at once again.
    if (&dm_.Statements() == this)
        dm_.SetStatementSink(nullptr);
    WritePendingNow();
    FlushFetchState();
}

void TUpdateEngine::WritePendingNow() {
    std::uint64_t through = 0;
    std::vector<TSQLStatement> pending = TakePendingSQL(&through);
    StatementsWritten(through);
    // Items not stored yet are given up at closing; the time of a download that brought
    // nothing new is still recorded, like the statements of the interface.
    std::vector<std::unique_ptr<TUpdateBatch>> downloads;
    for (auto& batch : batchList_.TakeAll())
        if (batch->kind == TUpdateBatch::Kind::Downloaded)
            downloads.push_back(std::move(batch));
    if (pending.empty() && downloads.empty())
        return;
    std::unique_ptr<TliteDB> connection = dm_.DB().Clone();
    TTransaction transaction(*connection);
    for (const TSQLStatement& statement : pending) {
        try {
            connection->SQLExec(statement.sql, statement.values);
        } catch (const std::exception&) {
            // As in the SQL worker, one failing statement does not hold back the others.
            LogDroppedError("update engine", "a pending statement");
        }
    }
    TNewsStore store(*connection);
    for (const auto& batch : downloads) {
        if (store.RecordDownload(batch->channel.ID, batch->downTime, batch->contentLen) &&
            batch->validators && fetchState_)
            fetchState_->RecordValidators(batch->channel.ID, batch->validators->address,
                                          batch->validators->etag, batch->validators->lastModified);
    }
    transaction.Commit();
}

bool TUpdateEngine::Busy() const {
    {
        std::lock_guard guard(workersLock_);
        if (!workers_.empty())
            return true;
    }
    return sqlWorkerCount_.load() > 0 || !updateQueue_.Empty() || batchList_.Count() > 0 ||
           PendingCount() > 0;
}

void TUpdateEngine::FlushFetchState() {
    if (!fetchState_)
        return;
    try {
        fetchState_->Flush();
    } catch (const std::exception&) {
        // The remembered validators are only hints; the next flush tries again.
        LogDroppedError("update engine", "writing the fetch state");
    }
}

std::string UpdateProgressText(int taken, int queued, const std::string& title) {
    if (queued <= 0)
        return LangText("Message", "T2000", "Updating channel") + " " + title;
    const std::string count = LangText("Message", "T2170", "Updating %1 of %2 channels:");
    std::string text = ReplaceAll(ReplaceAll(count, "%1", std::to_string(std::min(taken, queued))),
                                  "%2", std::to_string(queued));
    return text + " " + title;
}

} // namespace tw
