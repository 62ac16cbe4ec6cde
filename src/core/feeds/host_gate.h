// How many downloads of an update run may talk to one host at once, and how quickly one after
// the other. Every update worker passes the gate before it downloads a feed and leaves it
// after: at most the limit (the settings' MaxPerHost; 0 for none) are inside for one host, and
// a host that was asked many times within the last minute (it serves many feeds) gets a short
// pause between the starts of its requests. Without a limit there is no pause either, so that
// benchmarks that serve every feed from one local host measure the program, not the manners.
//
// Safe to use from every worker at once. Not for the Retry-After of a busy host (the fetch
// state keeps that).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tw {

inline constexpr int kDefaultMaxPerHost = 2;
// A host asked more often than this within a minute counts as one with many feeds ...
inline constexpr int kBusyHostRequests = 10;
// ... and its requests start at least this far apart.
inline constexpr int kBusyHostPauseMs = 100;

class THostGate {
public:
    explicit THostGate(int maxPerHost = kDefaultMaxPerHost) : maxPerHost_(maxPerHost) {}

    void SetLimit(int maxPerHost);
    int Limit() const;

    // Waits until a download from `hostKey` may start; false when `stopRequested` (asked at
    // least every 100 ms while waiting) said stop first. An empty key passes at once.
    bool Enter(const std::string& hostKey, const std::function<bool()>& stopRequested);
    // The download that entered for `hostKey` ended.
    void Leave(const std::string& hostKey);

private:
    using TClock = std::chrono::steady_clock;
    struct THost {
        int inside = 0;
        std::deque<TClock::time_point> starts; // within the last minute
    };

    mutable std::mutex lock_;
    std::condition_variable changed_;
    int maxPerHost_;
    std::map<std::string, THost> hosts_;
};

// Enters the gate for a host and leaves it on destruction.
class THostSlot {
public:
    THostSlot(THostGate& gate, std::string hostKey, const std::function<bool()>& stopRequested)
        : gate_(gate), hostKey_(std::move(hostKey)),
          entered_(gate_.Enter(hostKey_, stopRequested)) {}
    ~THostSlot() {
        if (entered_)
            gate_.Leave(hostKey_);
    }
    THostSlot(const THostSlot&) = delete;
    THostSlot& operator=(const THostSlot&) = delete;
    // False when a stop came while waiting: the download must not start.
    bool Entered() const { return entered_; }

private:
    THostGate& gate_;
    std::string hostKey_;
    bool entered_;
};

} // namespace tw
