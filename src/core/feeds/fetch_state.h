// What the update engine remembers about each channel's last fetches, beside the store:
// the validators of the last successful download (ETag, Last-Modified) for conditional
// requests, the address a permanent redirect moved the feed to, and the time before which a
// server that answered 429 or 503 asked not to be asked again, and why and when the last
// update failed.
//
// The channel's stored address is never rewritten: each record keeps the address it belongs
// to, and a record whose address no longer matches the channel's is ignored and replaced.
// The file ("Data/lib/FetchState.lib", one tab-separated line per channel) is written
// atomically, at most every few seconds while records change and on Flush and destruction;
// losing it costs no more than one full download per channel.
//
// Safe to use from several update workers at once.
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct TFetchState {
    std::string address; // the channel's stored address these values belong to
    std::string movedTo; // where a permanent redirect leads; fetched instead of `address`
    std::string etag;
    std::string lastModified;
    std::time_t retryNotBefore = 0; // UTC seconds; 0 for none
    // Why the channel's last update failed and when (local time); empty and 0 after a success.
    std::string lastError;
    TDateTime lastErrorTime = 0;
    // Failures in a row that slow the channel's updates down (server errors, time-outs,
    // names that do not resolve, refused connections); 0 after a success.
    int slowFailures = 0;
    // When the server began answering 404 (UTC seconds) with no success since; 0 for none.
    std::time_t notFoundSince = 0;
    bool operator==(const TFetchState&) const = default;
};

// Home folder (with '/') + "Data/lib/FetchState.lib".
std::string FetchStateFileName(const std::string& homeFolder);

class TFetchStateStore {
public:
    // Reads the file when it exists; unreadable lines are skipped.
    explicit TFetchStateStore(std::string fileName);
    // Writes pending changes; a failure to write is dropped (the values are only hints).
    ~TFetchStateStore();
    TFetchStateStore(const TFetchStateStore&) = delete;
    TFetchStateStore& operator=(const TFetchStateStore&) = delete;

    // The channel's record when it belongs to `address`.
    std::optional<TFetchState> Find(std::int64_t channelId, std::string_view address) const;
    // The address to fetch for the channel: where it permanently moved, else `address`.
    std::string FetchAddress(std::int64_t channelId, std::string_view address) const;

    // Validators of a download whose items have been handed over for storing.
    void RecordValidators(std::int64_t channelId, std::string_view address, std::string etag,
                          std::string lastModified);
    // A permanent move of the channel's feed; an empty `movedTo` forgets it.
    void RecordMovedTo(std::int64_t channelId, std::string_view address, std::string movedTo);
    // The server asked not to be asked before `notBefore` (UTC seconds).
    void RecordRetryAfter(std::int64_t channelId, std::string_view address, std::time_t notBefore);
    // The channel's last update failed for `reason` at `when`; a later success clears it.
    void RecordFailure(std::int64_t channelId, std::string_view address, std::string reason,
                       TDateTime when);
    void ClearFailure(std::int64_t channelId);
    // The outcome of a fetch that reached the network, for the back-off and the 404 clock:
    // `slowing` counts one more failure that slows updates down, `notFound` starts (or keeps)
    // the 404 clock at `now`, `success` resets both. Returns the record as it stands after.
    TFetchState RecordOutcome(std::int64_t channelId, std::string_view address, bool success,
                              bool slowing, bool notFound, std::time_t now);
    // Failures in a row that slow the channel down (see TFetchState::slowFailures).
    int SlowFailures(std::int64_t channelId) const;
    // A server that answered 429/503 asks every channel on its host (UrlHostKey) to wait;
    // kept for this session only, the channel's own record outlives it.
    void RecordHostRetryAfter(const std::string& hostKey, std::time_t notBefore);
    bool HostPostponed(const std::string& hostKey) const;
    // Drops everything kept for the channel (it was deleted or its address changed).
    void Forget(std::int64_t channelId);

    // The local time before which automatic updates of the channel wait; 0 when none is
    // pending. A user's explicit update does not ask.
    TDateTime RetryNotBefore(std::int64_t channelId) const;
    // True while RetryNotBefore lies in the future.
    bool Postponed(std::int64_t channelId) const;

    // Writes the file now when anything changed since the last write. Throws tw::Error when
    // the file cannot be written.
    void Flush();

    const std::string& FileName() const { return fileName_; }

private:
    TFetchState& RecordFor(std::int64_t channelId, std::string_view address);
    void Changed();
    void WriteLocked();

    std::string fileName_;
    mutable std::mutex lock_;
    std::map<std::int64_t, TFetchState> records_;
    std::map<std::string, std::time_t> hostRetryNotBefore_;
    bool dirty_ = false;
    std::time_t lastWrite_ = 0;
};

} // namespace tw
