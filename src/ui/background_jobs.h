// The window's background jobs (offline downloads, the site-icon pass): each runs on a
// thread of its own with a stop flag, and its ending is handed back to the UI thread. The
// window never waits for a job while it runs; Stop sets the flags and the jobs end within a
// second (the HTTP client checks the flag while a transfer runs). Only destruction joins
// the threads that are still ending.
#pragma once

#include "sharing/background_downloads.h"

#include <QObject>
#include <functional>
#include <list>
#include <thread>

namespace tw {

class TBackgroundJobs : public QObject {
    Q_OBJECT
public:
    explicit TBackgroundJobs(QObject* parent = nullptr) : QObject(parent) {}
    // Stops every job and waits for their threads.
    ~TBackgroundJobs() override;

    // Runs `work(stop)` on a new thread; once it returns, `finished(stopped)` runs on the UI
    // thread (unless this object is gone by then). Returns the job's stop flag.
    TStopFlag Start(std::function<void(const TStopFlag&)> work,
                    std::function<void(bool stopped)> finished);
    // Asks every running job to stop.
    void Stop();
    bool Running() const { return !jobs_.empty(); }

    // Told when the first job starts and when the last one has ended.
    std::function<void(bool running)> onRunningChanged;

private:
    struct TJob {
        std::thread thread;
        TStopFlag stop;
    };
    void Finished(TJob* job, const std::function<void(bool)>& finished);

    std::list<TJob> jobs_;
};

} // namespace tw
