// Background jobs of the window: threads, stop flags and the hand-back of their ending.
#include "background_jobs.h"

#include "platform/debug_log.h"

#include <QMetaObject>

namespace tw {

TBackgroundJobs::~TBackgroundJobs() {
    Stop();
    for (TJob& job : jobs_)
        if (job.thread.joinable())
            job.thread.join();
}

TStopFlag TBackgroundJobs::Start(std::function<void(const TStopFlag&)> work,
                                 std::function<void(bool)> finished) {
    const bool wasRunning = Running();
    TJob& job = jobs_.emplace_back();
    job.stop = NewStopFlag();
    TJob* handle = &job;
    const TStopFlag stop = job.stop;
    job.thread = std::thread([this, handle, stop, work = std::move(work),
                              finished = std::move(finished)] {
        LowerThreadPriority();
        try {
            work(stop);
        } catch (...) {
            LogDroppedError("background job", "an error that ended the job");
        }
        // Queued to this object: the destructor joins this thread before the object goes,
        // so the call is either delivered or dropped with the object, never half.
        QMetaObject::invokeMethod(
            this, [this, handle, finished] { Finished(handle, finished); }, Qt::QueuedConnection);
    });
    if (!wasRunning && onRunningChanged)
        onRunningChanged(true);
    return stop;
}

void TBackgroundJobs::Finished(TJob* job, const std::function<void(bool)>& finished) {
    const bool stopped = job->stop->load();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (&*it != job)
            continue;
        // The thread has handed over its last call; it ends at once.
        if (it->thread.joinable())
            it->thread.join();
        jobs_.erase(it);
        break;
    }
    if (finished)
        finished(stopped);
    if (!Running() && onRunningChanged)
        onRunningChanged(false);
}

void TBackgroundJobs::Stop() {
    for (TJob& job : jobs_)
        job.stop->store(true);
}

} // namespace tw
