// The per-host gate of the update workers.
#include "feeds/host_gate.h"

#include <algorithm>

namespace tw {

void THostGate::SetLimit(int maxPerHost) {
    {
        std::lock_guard guard(lock_);
        // A negative limit becomes 0, which Enter treats as no limit at all: no cap and no pause.
        maxPerHost_ = std::max(0, maxPerHost);
    }
    // Wakes every waiting Enter so it re-checks against the new limit at once.
    changed_.notify_all();
}

int THostGate::Limit() const {
    std::lock_guard guard(lock_);
    return maxPerHost_;
}

bool THostGate::Enter(const std::string& hostKey, const std::function<bool()>& stopRequested) {
    if (hostKey.empty())
        return true;
    std::unique_lock guard(lock_);
    while (true) {
        if (stopRequested && stopRequested())
            return false;
        THost& host = hosts_[hostKey];
        const TClock::time_point now = TClock::now();
        // Keeps only starts from the last minute, so the deque's size is the host's recent request
        // count.
        while (!host.starts.empty() && now - host.starts.front() > std::chrono::minutes(1))
            host.starts.pop_front();
        // Without a limit the start is not recorded, so no host ever counts as busy.
        if (maxPerHost_ <= 0) {
            ++host.inside;
            return true;
        }
        TClock::time_point wakeAt = now + std::chrono::milliseconds(100);
        if (host.inside < maxPerHost_) {
            // With kBusyHostRequests = 10, the tenth start within a minute makes the host busy; a
            // last start at time t then holds the next one until t + 100 ms.
            const bool busy = static_cast<int>(host.starts.size()) >= kBusyHostRequests;
            const TClock::time_point pauseEnd =
                busy ? host.starts.back() + std::chrono::milliseconds(kBusyHostPauseMs) : now;
            if (pauseEnd <= now) {
                ++host.inside;
                host.starts.push_back(now);
                return true;
            }
            wakeAt = std::min(wakeAt, pauseEnd);
        }
        // Leave and SetLimit wake this early; otherwise the 100 ms cap makes sure stopRequested is
        // asked again.
        changed_.wait_until(guard, wakeAt);
    }
}

void THostGate::Leave(const std::string& hostKey) {
    if (hostKey.empty())
        return;
    {
        std::lock_guard guard(lock_);
        const auto found = hosts_.find(hostKey);
        if (found == hosts_.end())
            return;
        if (found->second.inside > 0)
            --found->second.inside;
        // An idle host keeps its entry while recent starts remain, so its busy pacing is not
        // forgotten between requests.
        if (found->second.inside == 0 && found->second.starts.empty())
            hosts_.erase(found);
    }
    changed_.notify_all();
}

} // namespace tw
