// The enclosure download manager: runs the queue of enclosure_download on worker threads, at
// most two transfers at a time, oldest first. Every change of a download is written to the
// store (its progress about once a second), so a new manager on the same store — after a
// stop, a crash or a restart — picks up queued and interrupted downloads where their partial
// files end.
//
// A download is saved under a temporary name (the file name + ".part") in its folder and
// renamed to its final name, never over an existing file, when complete. A transfer the
// connection broke off is resumed by itself a few times; after that it fails and waits for
// Retry.
//
// Observers hear every change on the worker's thread (the window posts it on); the manager's
// own calls are safe from any thread.
#pragma once

#include "enclosures/download_store.h"
#include "enclosures/enclosure_fetch.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw {

class TliteDB;

inline constexpr int kMaxRunningDownloads = 2;

// What to download and where.
struct TDownloadRequest {
    std::string url;
    std::int64_t enclosureId = 0;
    std::int64_t itemId = 0;
    std::int64_t channelId = 0;
    std::string channelTitle;
    std::string mediaType;
    std::int64_t length = -1; // from the feed; -1 unknown
    std::string itemTitle;
    // The folder the file goes straight into; empty: the download folder setting (or the
    // desktop's folder of the kind) with a subfolder named after the channel.
    std::string folder;
};

// A download as the window shows it: its row and its present speed.
struct TDownloadInfo {
    TEnclosureDownload row;
    double bytesPerSecond = 0;
};

struct TDownloadManagerOptions {
    int maxRunning = kMaxRunningDownloads;
    // The download folder setting; empty for the desktop's folders.
    std::string baseFolder;
    TFreeSpaceCheck freeSpace; // SystemFreeSpace when not set
    // How often a broken-off transfer is resumed before it fails.
    int resumeAttempts = 5;
    // False: downloads are only queued in the store, for a manager that runs them (the
    // command line's update leaves them to the reader).
    bool run = true;
};

class TDownloadManager {
public:
    using TObserver = std::function<void(const TDownloadInfo&)>;

    // Works on its own connection to `db`'s file. Starts nothing until Start.
    TDownloadManager(const TliteDB& db, TDownloadManagerOptions options);
    // Stops the running transfers (their rows stay queued, their partial files are kept) and
    // joins every worker.
    ~TDownloadManager();
    TDownloadManager(const TDownloadManager&) = delete;
    TDownloadManager& operator=(const TDownloadManager&) = delete;

    // Loads the queue (running rows a crash left behind count as queued) and starts what it
    // may.
    void Start();

    // Queues a download and returns its id. The same address for the same folder is not
    // queued twice: a finished one whose file still exists is returned as it is, an
    // unfinished one (failed, paused) is queued again and resumes its partial file.
    std::int64_t Enqueue(const TDownloadRequest& request);

    void Pause(std::int64_t id);
    // Paused, failed or cancelled: queued again.
    void Resume(std::int64_t id);
    void Retry(std::int64_t id) { Resume(id); }
    // Stops it and removes its partial file; the row stays as cancelled.
    void Cancel(std::int64_t id);
    // Removes a finished, failed or cancelled row from the list (the file stays).
    void Remove(std::int64_t id);

    std::vector<TDownloadInfo> Snapshot() const;
    std::optional<TDownloadInfo> Find(std::int64_t id) const;

    // Called on the worker threads (and on the caller's for its own calls), never with the
    // manager's lock held.
    void SetObserver(TObserver observer);

    // The download folder setting for downloads queued from now on ("" for the desktop's).
    void SetBaseFolder(std::string folder);

    // Waits until nothing is queued or running, or `timeoutMs` passed; true when idle.
    bool WaitIdle(int timeoutMs);
    int RunningCount() const;

private:
    struct TEntry;
    void Schedule(); // with lock_ held
    void RunDownload(std::int64_t id);
    void Store(const TEnclosureDownload& row); // writes the row (own lock)
    void Notify(std::int64_t id);
    void JoinFinished();
    // Applies `change` to the entry under the lock; when it reports a change, the row is
    // stored and observers are told. False when there is no such entry or nothing changed.
    bool ChangeEntry(std::int64_t id, const std::function<bool(TEntry&)>& change);

    std::unique_ptr<TliteDB> db_;
    std::mutex dbLock_;
    TDownloadManagerOptions options_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::int64_t, std::unique_ptr<TEntry>> entries_;
    std::vector<std::thread> finished_;
    TObserver observer_;
    std::mutex observerLock_;
    bool stopping_ = false;
    int running_ = 0;
};

} // namespace tw
