// The download manager: entries in memory mirror the rows of enclosure_download; workers run
// one download each and write their row back as it changes.
#include "enclosures/download_manager.h"

#include "app/global.h"
#include "enclosures/download_names.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "store/lite_db.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

namespace {

using Clock = std::chrono::steady_clock;

// Why a running transfer is asked to end.
enum TStopKind : int { kNoStop = 0, kPause = 1, kCancel = 2, kShutdown = 3 };

// A running download's row is written to the store at most once per this interval from the
// progress hook; state changes outside progress are stored at once.
constexpr auto kStoreInterval = std::chrono::seconds(1);
// The observer hears progress at most once per this interval. A new entry's notifiedTime starts at
// the clock's epoch, so the first progress call always notifies.
constexpr auto kNotifyInterval = std::chrono::milliseconds(200);
// Speed is sampled only after at least this much time has passed since the last sample, so very
// short gaps never divide small byte counts by tiny durations.
constexpr auto kSpeedWindow = std::chrono::milliseconds(500);
// The workers' niceness: above the UI thread's, below that of idle work.
constexpr int kWorkerNice = 5;

// Whole seconds since the epoch, widened to double for the row's AddedTime and FinishedTime.
double UnixNow() {
    return static_cast<double>(std::time(nullptr));
}

// Paused and Failed rows are not finished here. Cancel relies on this and still acts on them.
bool IsFinished(TDownloadState state) {
    return state == TDownloadState::Done || state == TDownloadState::Cancelled;
}

// Renames the finished partial file to `folder`/`name`, or "name (2)" … when taken, never
// replacing a file. Returns the final path; empty (with errno) on failure.
std::string RenameIntoPlace(const std::string& tempPath, const std::string& folder,
                            const std::string& name) {
    // Each try asks UniqueFilePath for a free name and then renames onto it with RENAME_NOREPLACE.
    // If another file takes that name first, EEXIST sends the loop round for the next name. After
    // 50 such races the result is empty and errno is left at EEXIST.
    for (int tries = 0; tries < 50; ++tries) {
        const std::string target = UniqueFilePath(folder, name);
        if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0)
            return target;
        // A successful link is followed by unlinking the temporary name, so the data ends up only
        // under the target. A failed link falls through to the errno check below.
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: a hard link never replaces either.
            if (::link(tempPath.c_str(), target.c_str()) == 0) {
                ::unlink(tempPath.c_str());
                return target;
            }
        }
        // Any error other than a name clash ends the attempt; errno is still set for the caller's
        // message.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Fills the request's proxy fields only when global settings exist, the proxy is switched on and a
// server is named. Otherwise the request keeps its defaults.
void ApplyProgramProxy(TEnclosureFetchRequest& request) {
    if (!GlobalExists())
        return;
    const TGlobal& global = Global();
    if (global.UseProxy == 0 || global.ProxyServer.empty())
        return;
    request.proxyServer = global.ProxyServer;
    // atol yields 0 for a port that is empty or not numeric.
    request.proxyPort = std::atol(global.ProxyPort.c_str());
    request.proxyUserName = global.ProxyUserName;
    request.proxyPassword = global.ProxyPass;
}

} // namespace

// The in-memory side of one download. row is guarded by lock_, while stop is atomic so the fetch
// hooks can poll it without the lock. The raw pointer a worker holds stays valid because Remove
// never erases an entry whose thread object is still joinable.
struct TDownloadManager::TEntry {
    TEnclosureDownload row;
    std::thread worker;
    std::atomic<int> stop{kNoStop};
    double bytesPerSecond = 0;
    Clock::time_point sampleTime{};
    std::int64_t sampleBytes = 0;
    Clock::time_point storedTime{};
    Clock::time_point notifiedTime{};
};

// The manager keeps its own cloned connection, so its writes, serialized by dbLock_, never share
// the caller's handle. maxRunning below 1 is raised to 1, because otherwise Schedule would never
// start anything.
TDownloadManager::TDownloadManager(const TliteDB& db, TDownloadManagerOptions options)
    : db_(db.Clone()), options_(std::move(options)) {
    if (options_.maxRunning < 1)
        options_.maxRunning = 1;
}

// The observer is cleared first. SetObserver waits on observerLock_, so once it returns no
// callback is still running, and later Notify calls find no observer.
TDownloadManager::~TDownloadManager() {
    SetObserver(nullptr);
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        // With stopping_ set, the Schedule call each worker makes as it leaves starts nothing new.
        stopping_ = true;
        for (auto& [id, entry] : entries_) {
            // kShutdown makes a running worker put its row back to Queued rather than Paused or
            // Cancelled.
            entry->stop = kShutdown;
            if (entry->worker.joinable())
                workers.push_back(std::move(entry->worker));
        }
        for (std::thread& worker : finished_)
            workers.push_back(std::move(worker));
        finished_.clear();
    }
    // Joining happens after lock_ is released, because each worker needs lock_ to finish its last
    // steps.
    for (std::thread& worker : workers)
        worker.join();
}

// The store is read under dbLock_ alone and the entries are filled under lock_ afterwards, so the
// two locks are never held together here.
void TDownloadManager::Start() {
    std::vector<TEnclosureDownload> rows;
    {
        std::lock_guard dbGuard(dbLock_);
        RequeueInterruptedDownloads(*db_);
        rows = LoadDownloads(*db_);
    }
    std::lock_guard guard(lock_);
    for (TEnclosureDownload& row : rows) {
        // Ids already in memory, for example a download enqueued before Start, keep their live
        // entry and are not replaced by the stored row.
        if (entries_.count(row.ID))
            continue;
        auto entry = std::make_unique<TEntry>();
        entry->row = std::move(row);
        entries_.emplace(entry->row.ID, std::move(entry));
    }
    Schedule();
}

// Finished worker threads are reaped first, so finished_ does not keep growing between calls.
std::int64_t TDownloadManager::Enqueue(const TDownloadRequest& request) {
    JoinFinished();
    TEnclosureDownload row;
    row.Url = request.url;
    row.EnclosureID = request.enclosureId;
    row.ItemID = request.itemId;
    row.ChannelID = request.channelId;
    row.ChannelTitle = request.channelTitle;
    row.MediaType = request.mediaType;
    // The first guess of the name comes from the URL and media type only. Response headers can
    // change it later in RunDownload.
    row.Name = DownloadFileName({}, request.url, request.mediaType);
    std::string baseFolder;
    {
        std::lock_guard guard(lock_);
        // baseFolder is read under lock_ because SetBaseFolder may change it from another thread.
        baseFolder = options_.baseFolder;
    }
    row.Folder = !request.folder.empty()
                     ? request.folder
                     : EnclosureFolder(baseFolder, MediaKindOf(request.mediaType, row.Name),
                                       request.channelTitle);
    // A length of 0 or less from the feed is stored as -1, meaning unknown.
    row.Total = request.length > 0 ? request.length : -1;
    row.AddedTime = UnixNow();

    std::int64_t id = 0;
    {
        // dbLock_ is taken before lock_ and both are held together. No path in this code takes
        // them the other way round.
        std::lock_guard dbGuard(dbLock_);
        // Duplicates are matched on URL plus folder. The same URL sent to a different folder
        // becomes a separate download.
        std::optional<TEnclosureDownload> known = FindDownload(*db_, row.Url, row.Folder);
        std::lock_guard guard(lock_);
        if (known) {
            id = known->ID;
            auto found = entries_.find(id);
            if (found == entries_.end()) {
                auto entry = std::make_unique<TEntry>();
                entry->row = *known;
                if (entry->row.State == TDownloadState::Running)
                    entry->row.State = TDownloadState::Queued; // left by another run
                found = entries_.emplace(id, std::move(entry)).first;
            }
            TEnclosureDownload& current = found->second->row;
            // A Done row counts as gone when it has no FinalPath or the file is no longer on disk.
            // Such a row is downloaded again from the beginning.
            const bool fileGone = current.State == TDownloadState::Done &&
                                  (current.FinalPath.empty() || !FileExists(current.FinalPath));
            // These cases return the existing id unchanged and send no notification. A Queued row
            // is only given another chance to start.
            if (current.State == TDownloadState::Running ||
                current.State == TDownloadState::Queued ||
                (current.State == TDownloadState::Done && !fileGone)) {
                if (current.State == TDownloadState::Queued)
                    Schedule();
                return id;
            }
            // Paused, failed, or done with its file removed since: queued again.
            if (fileGone) {
                current.FinalPath.clear();
                current.BytesDone = 0;
                current.FinishedTime = 0;
            }
            // A Cancelled row already has an empty TempPath, so its worker reserves a fresh
            // partial file. A Paused or Failed row keeps its TempPath and continues in that file.
            current.State = TDownloadState::Queued;
            current.Error.clear();
            SaveDownload(*db_, current);
        } else {
            // The id comes from the store insert, so the in-memory key always matches the row's
            // ID.
            id = InsertDownload(*db_, row);
            row.ID = id;
            auto entry = std::make_unique<TEntry>();
            entry->row = row;
            entries_.emplace(id, std::move(entry));
        }
        Schedule();
    }
    // Notify is called after both locks are released, since it takes lock_ itself and then calls
    // the observer.
    Notify(id);
    return id;
}

// Caller holds lock_. Entries are visited in ascending id order, so lower ids start first, and the
// walk stops once running_ reaches maxRunning.
void TDownloadManager::Schedule() {
    if (stopping_ || !options_.run)
        return;
    for (auto& [id, entry] : entries_) {
        if (running_ >= options_.maxRunning)
            break;
        // An entry whose thread object is still joinable is skipped, so one entry never has two
        // workers. A worker moves its thread into finished_ before it calls Schedule, which lets a
        // row that was queued again while the worker was leaving start straight away.
        if (entry->row.State != TDownloadState::Queued || entry->worker.joinable())
            continue;
        // The state is set to Running under the lock before the thread exists. The worker sees
        // Running when it copies the row, and WaitIdle never sees a gap between Queued and
        // Running.
        entry->row.State = TDownloadState::Running;
        entry->stop = kNoStop;
        entry->bytesPerSecond = 0;
        ++running_;
        const std::int64_t downloadId = id;
        entry->worker = std::thread([this, downloadId] { RunDownload(downloadId); });
    }
    // This wakes WaitIdle even when nothing started, because callers invoke Schedule after every
    // state change.
    changed_.notify_all();
}

// Store errors are logged and swallowed. The in-memory row stays authoritative and the next Store
// writes it again.
void TDownloadManager::Store(const TEnclosureDownload& row) {
    try {
        std::lock_guard dbGuard(dbLock_);
        SaveDownload(*db_, row);
    } catch (const std::exception& error) {
        LogDroppedError("enclosure download", error.what());
    }
}

// Find copies the info under lock_ and releases it. The observer then runs under observerLock_
// alone, so a callback may call Snapshot or Find without deadlocking.
void TDownloadManager::Notify(std::int64_t id) {
    std::optional<TDownloadInfo> info = Find(id);
    if (!info)
        return;
    std::lock_guard guard(observerLock_);
    if (observer_)
        observer_(*info);
}

void TDownloadManager::SetObserver(TObserver observer) {
    std::lock_guard guard(observerLock_);
    observer_ = std::move(observer);
}

void TDownloadManager::SetBaseFolder(std::string folder) {
    std::lock_guard guard(lock_);
    options_.baseFolder = std::move(folder);
}

// The row is worked on as a copy taken under lock_. The worker re-reads entry->row under the lock
// wherever the hooks or other calls may have changed it, for example its name or total.
void TDownloadManager::RunDownload(std::int64_t id) {
    // A download is background work: the window's thread goes first when both want the CPU.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
    TEntry* entry = nullptr;
    TEnclosureDownload row;
    std::string reservedError;
    {
        std::lock_guard guard(lock_);
        entry = entries_.at(id).get();
        row = entry->row;
        // The partial file's name is chosen once and created at once, so two downloads of
        // the same name never share it.
        if (row.TempPath.empty()) {
            // The folder is created before a partial file is reserved. Failing that, errno
            // explains why, and the row fails below.
            if (!ForceDirectories(row.Folder)) {
                reservedError = row.Folder + ": " + std::strerror(errno);
            } else {
                for (int tries = 0; tries < 50 && row.TempPath.empty(); ++tries) {
                    // A name is reserved by creating the file with O_EXCL. Another download, or a
                    // stray file, holding the same name gives EEXIST and the loop tries the next
                    // unique name, up to 50 times.
                    const std::string path =
                        UniqueFilePath(row.Folder, row.Name, ".part") + ".part";
                    const int fd =
                        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    if (fd >= 0) {
                        ::close(fd);
                        row.TempPath = path;
                    } else if (errno != EEXIST) {
                        reservedError = path + ": " + std::strerror(errno);
                        break;
                    }
                }
            }
        } else if (!ForceDirectories(row.Folder)) {
            reservedError = row.Folder + ": " + std::strerror(errno);
        }
        entry->row.TempPath = row.TempPath;
        // Sampling starts now and from the bytes already on disk, so the speed of a resumed
        // download counts only bytes fetched in this run. Progress is first stored one
        // kStoreInterval later.
        entry->sampleTime = entry->storedTime = Clock::now();
        entry->sampleBytes = row.BytesDone;
        if (!reservedError.empty() || row.TempPath.empty()) {
            entry->row.State = TDownloadState::Failed;
            entry->row.Error = reservedError.empty() ? "no file name left" : reservedError;
        }
        // From here the local row reflects whether reservation failed. A Failed row skips the
        // fetch, and the final block leaves it unchanged.
        row = entry->row;
    }
    Store(row);
    Notify(id);

    TEnclosureFetchResult result;
    if (row.State == TDownloadState::Running) {
        TEnclosureFetchRequest request;
        request.url = row.Url;
        request.tempPath = row.TempPath;
        request.knownLength = row.Total;
        ApplyProgramProxy(request);
        TEnclosureFetchHooks hooks;
        hooks.freeSpace = options_.freeSpace;
        // stopRequested is polled by the fetch; any stop kind ends the transfer.
        hooks.stopRequested = [entry] { return entry->stop.load() != kNoStop; };
        hooks.headers = [this, entry](const std::string& dispositionName,
                                      const std::string& contentType, std::int64_t total) {
            std::lock_guard guard(lock_);
            // The name is replaced when the server sends a disposition name, or when the feed gave
            // no media type. In the second case the response's content type stands in for the
            // type.
            if (!dispositionName.empty() || entry->row.MediaType.empty()) {
                const std::string type =
                    entry->row.MediaType.empty() ? contentType : entry->row.MediaType;
                entry->row.Name = DownloadFileName(dispositionName, entry->row.Url, type);
            }
            if (total >= 0)
                entry->row.Total = total;
        };
        hooks.progress = [this, entry, id](std::int64_t bytes, std::int64_t total) {
            const auto now = Clock::now();
            bool store = false;
            bool notify = false;
            TEnclosureDownload copy;
            {
                std::lock_guard guard(lock_);
                entry->row.BytesDone = bytes;
                if (total >= 0)
                    entry->row.Total = total;
                if (now - entry->sampleTime >= kSpeedWindow) {
                    const double seconds =
                        std::chrono::duration<double>(now - entry->sampleTime).count();
                    // Worked example: the previous estimate is 100000 B/s, and 90000 bytes arrive
                    // over 0.6 s, giving 150000 B/s. Halving and adding gives a new estimate of
                    // 125000 B/s. A first sample, with the estimate still 0, is taken as it is.
                    const double speed = static_cast<double>(bytes - entry->sampleBytes) / seconds;
                    entry->bytesPerSecond = entry->bytesPerSecond > 0
                                                ? 0.5 * entry->bytesPerSecond + 0.5 * speed
                                                : speed;
                    entry->sampleTime = now;
                    entry->sampleBytes = bytes;
                }
                if (now - entry->storedTime >= kStoreInterval) {
                    entry->storedTime = now;
                    store = true;
                    copy = entry->row;
                }
                if (now - entry->notifiedTime >= kNotifyInterval) {
                    entry->notifiedTime = now;
                    notify = true;
                }
            }
            // Store and Notify run after lock_ is released, using the copy made under the lock.
            if (store)
                Store(copy);
            if (notify)
                Notify(id);
        };

        // The same request and partial file are fetched again. The loop ends on any outcome other
        // than a transient failure, on a stop, or once resumeAttempts fetches have been made.
        for (int attempt = 0;; ++attempt) {
            result = FetchEnclosure(request, hooks);
            // Worked example: with resumeAttempts 5 there are up to five fetches, with pauses of
            // 200, 400, 600 and 800 ms between them in 100 ms steps.
            if (result.outcome != TFetchOutcome::Failed || !result.transient ||
                attempt + 1 >= options_.resumeAttempts || entry->stop.load() != kNoStop)
                break;
            // A short pause before resuming, cut short by a stop.
            for (int step = 0; step < 2 * (attempt + 1) && entry->stop.load() == kNoStop; ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A stop that arrives during the pause is reported as Stopped, so the final block
            // honours the pause or cancel instead of recording the failure.
            if (entry->stop.load() != kNoStop) {
                result.outcome = TFetchOutcome::Stopped;
                break;
            }
        }
    }

    // The outcome, decided with the row's latest name.
    const int stopKind = entry->stop.load();
    // stopKind is read once, so deleting the file and choosing the final state agree even if stop
    // changes afterwards.
    std::string finalName;
    {
        std::lock_guard guard(lock_);
        finalName = entry->row.Name;
    }
    std::string finalPath;
    std::string renameError;
    if (row.State == TDownloadState::Running && result.outcome == TFetchOutcome::Done) {
        // The name is the latest one under lock_, which may be a header name rather than the first
        // guess. errno is read immediately after the rename, before any other call can change it.
        finalPath = RenameIntoPlace(row.TempPath, row.Folder, finalName);
        if (finalPath.empty())
            renameError = row.TempPath + ": " + std::strerror(errno);
    }
    // Only a cancel deletes the partial file. Pause and shutdown keep it for a later resume.
    if (row.State == TDownloadState::Running && result.outcome == TFetchOutcome::Stopped &&
        stopKind == kCancel)
        ::unlink(row.TempPath.c_str());

    TEnclosureDownload finalRow;
    {
        std::lock_guard guard(lock_);
        TEnclosureDownload& current = entry->row;
        // A row that failed to reserve its file is not Running here and is stored unchanged. Pause
        // and Cancel only set stop while a row runs, so a running row is still Running at this
        // point.
        if (current.State == TDownloadState::Running) {
            current.BytesDone = result.bytes;
            if (result.total >= 0)
                current.Total = result.total;
            switch (result.outcome) {
            case TFetchOutcome::Done:
                if (finalPath.empty()) {
                    current.State = TDownloadState::Failed;
                    current.Error = renameError;
                } else {
                    current.State = TDownloadState::Done;
                    current.FinalPath = finalPath;
                    // The stored name becomes the final file name, which may carry a " (2)" style
                    // suffix. If the path has no '/', rfind gives npos, npos plus 1 wraps to 0,
                    // and the whole path is used.
                    current.Name = finalPath.substr(finalPath.rfind('/') + 1);
                    current.TempPath.clear();
                    current.Error.clear();
                    current.FinishedTime = UnixNow();
                }
                break;
            case TFetchOutcome::Stopped:
                if (stopKind == kPause) {
                    current.State = TDownloadState::Paused;
                } else if (stopKind == kCancel) {
                    current.State = TDownloadState::Cancelled;
                    current.TempPath.clear();
                    current.BytesDone = 0;
                } else {
                    // The manager is going away: the row waits for the next one.
                    current.State = TDownloadState::Queued;
                }
                break;
            // Running out of disk space is recorded as an ordinary failure, with the fetch's error
            // text.
            case TFetchOutcome::NoSpace:
            case TFetchOutcome::Failed:
                current.State = TDownloadState::Failed;
                current.Error = result.error;
                break;
            }
        }
        entry->bytesPerSecond = 0;
        finalRow = current;
    }
    Store(finalRow);
    Notify(id);
    {
        std::lock_guard guard(lock_);
        // The thread cannot join itself, so it is parked in finished_ for JoinFinished or the
        // destructor. After a shutdown has already moved it out, it is not joinable and is
        // skipped.
        --running_;
        if (entry->worker.joinable())
            finished_.push_back(std::move(entry->worker));
        // The slot this worker frees goes to the next queued row, unless the manager is stopping.
        Schedule();
    }
    changed_.notify_all();
}

// Threads are taken under lock_ but joined outside it, because a worker that is still leaving may
// need lock_.
void TDownloadManager::JoinFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard guard(lock_);
        done.swap(finished_);
    }
    for (std::thread& worker : done) {
        if (worker.get_id() != std::this_thread::get_id())
            worker.join();
        else
            worker.detach(); // cannot happen: workers never call JoinFinished
    }
}

// Store and Notify run only when change reports a change, and only after lock_ is released. A
// false result means the caller did nothing, or left the storing to the worker.
bool TDownloadManager::ChangeEntry(std::int64_t id, const std::function<bool(TEntry&)>& change) {
    JoinFinished();
    TEnclosureDownload copy;
    {
        std::lock_guard guard(lock_);
        auto found = entries_.find(id);
        if (found == entries_.end() || !change(*found->second))
            return false;
        copy = found->second->row;
    }
    Store(copy);
    Notify(id);
    return true;
}

// Pause affects only Running and Queued rows; any other state is left alone.
void TDownloadManager::Pause(std::int64_t id) {
    ChangeEntry(id, [](TEntry& entry) {
        if (entry.row.State == TDownloadState::Running) {
            entry.stop = kPause; // the worker stores the paused row as it leaves
            return false;
        }
        if (entry.row.State != TDownloadState::Queued)
            return false;
        entry.row.State = TDownloadState::Paused;
        return true;
    });
}

// A Cancelled row has no partial file left, so it starts again from nothing.
void TDownloadManager::Resume(std::int64_t id) {
    const bool queued = ChangeEntry(id, [](TEntry& entry) {
        const TDownloadState state = entry.row.State;
        if (state != TDownloadState::Paused && state != TDownloadState::Failed &&
            state != TDownloadState::Cancelled)
            return false;
        // A worker still winding down starts it again as it leaves (Schedule).
        entry.row.State = TDownloadState::Queued;
        entry.row.Error.clear();
        return true;
    });
    if (!queued)
        return;
    // Schedule needs lock_, which ChangeEntry has already released.
    std::lock_guard guard(lock_);
    Schedule();
}

// Running rows are handed to the worker. Done and Cancelled rows are left alone. Queued, Paused
// and Failed rows lose their partial file and become Cancelled at once.
void TDownloadManager::Cancel(std::int64_t id) {
    ChangeEntry(id, [](TEntry& entry) {
        if (entry.row.State == TDownloadState::Running) {
            entry.stop = kCancel; // the worker removes the partial file as it leaves
            return false;
        }
        if (IsFinished(entry.row.State))
            return false;
        if (!entry.row.TempPath.empty())
            ::unlink(entry.row.TempPath.c_str());
        entry.row.TempPath.clear();
        entry.row.BytesDone = 0;
        entry.row.State = TDownloadState::Cancelled;
        return true;
    });
}

// Queued and Running rows, and any entry whose thread has not been reaped, are refused, because a
// worker may still hold a pointer to the entry. JoinFinished first reaps threads that have already
// left, so a just-finished row can be removed.
void TDownloadManager::Remove(std::int64_t id) {
    JoinFinished();
    {
        std::lock_guard guard(lock_);
        auto found = entries_.find(id);
        if (found == entries_.end())
            return;
        const TDownloadState state = found->second->row.State;
        if (state == TDownloadState::Running || state == TDownloadState::Queued ||
            found->second->worker.joinable())
            return;
        // Of the rows that may be removed, only a Paused one has its partial file deleted here. A
        // Done row's final file stays.
        if (state == TDownloadState::Paused && !found->second->row.TempPath.empty())
            ::unlink(found->second->row.TempPath.c_str());
        entries_.erase(found);
    }
    // The store row is deleted after the entry has left memory and lock_ is free. A store error is
    // only logged.
    try {
        std::lock_guard dbGuard(dbLock_);
        DeleteDownload(*db_, id);
    } catch (const std::exception& error) {
        LogDroppedError("enclosure download", error.what());
    }
}

// Rows are copied under lock_, so callers get a consistent view that they may keep after the lock
// is released.
std::vector<TDownloadInfo> TDownloadManager::Snapshot() const {
    std::lock_guard guard(lock_);
    std::vector<TDownloadInfo> infos;
    infos.reserve(entries_.size());
    for (const auto& [id, entry] : entries_)
        infos.push_back({entry->row, entry->bytesPerSecond});
    return infos;
}

std::optional<TDownloadInfo> TDownloadManager::Find(std::int64_t id) const {
    std::lock_guard guard(lock_);
    auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return TDownloadInfo{found->second->row, found->second->bytesPerSecond};
}

// The predicate runs under lock_ on every notification of changed_ and once more when the wait
// times out. Its result at that point is what is returned.
bool TDownloadManager::WaitIdle(int timeoutMs) {
    std::unique_lock guard(lock_);
    const auto idle = [this] {
        if (running_ > 0)
            return false;
        for (const auto& [id, entry] : entries_) {
            if (entry->row.State == TDownloadState::Queued ||
                entry->row.State == TDownloadState::Running)
                return false;
        }
        return true;
    };
    const bool done = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), idle);
    guard.unlock();
    // JoinFinished reaps threads that ended during the wait, after lock_ is dropped.
    JoinFinished();
    return done;
}

// This counts workers that have not yet decremented running_, including ones still writing their
// final row.
int TDownloadManager::RunningCount() const {
    std::lock_guard guard(lock_);
    return running_;
}

} // namespace tw
