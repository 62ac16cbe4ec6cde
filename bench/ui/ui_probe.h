// A probe of the UI thread's responsiveness for the window benchmarks: a precise timer that
// ticks every few milliseconds and records how late each tick fires. Start it before the
// work, stop it after, and print the worst and the 99th-percentile lateness.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace tw::bench {

class TUiProbe {
public:
    explicit TUiProbe(int intervalMs = 5) : intervalMs_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs_);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            lateness_.push_back(std::max<qint64>(0, sinceTick_.restart() - intervalMs_));
        });
    }

    void Start() {
        lateness_.clear();
        sinceTick_.start();
        timer_.start();
    }
    // Stops the timer; a last sample counts the time since the last tick, so work that blocks
    // the thread until the end is not missed.
    void Stop() {
        timer_.stop();
        lateness_.push_back(std::max<qint64>(0, sinceTick_.elapsed() - intervalMs_));
        std::sort(lateness_.begin(), lateness_.end());
    }

    qint64 Worst() const { return lateness_.empty() ? 0 : lateness_.back(); }
    qint64 Percentile99() const {
        return lateness_.empty() ? 0 : lateness_[lateness_.size() * 99 / 100];
    }
    std::size_t Ticks() const { return lateness_.size(); }
    int IntervalMs() const { return intervalMs_; }

    // "UI-thread probe every 5 ms: worst 12 ms late, 99th percentile 3 ms, 812 ticks"
    void Print(const char* what) const {
        std::printf("%s: UI-thread probe every %d ms: worst %lld ms late, 99th percentile %lld ms, "
                    "%zu ticks\n",
                    what, intervalMs_, static_cast<long long>(Worst()),
                    static_cast<long long>(Percentile99()), Ticks());
    }

private:
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer sinceTick_;
    std::vector<qint64> lateness_;
};

} // namespace tw::bench
