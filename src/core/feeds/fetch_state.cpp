// The per-channel fetch state file. Each line: channel id, address, moved-to address, ETag,
// Last-Modified, retry-not-before (UTC seconds) and, when the last update failed, its reason
// and time (days since 30 December 1899), and, while updates are slowed down or the server
// answers 404, the failures in a row and the start of the 404s (UTC seconds), separated by
// tabs; tabs, line breaks and
// backslashes inside values are escaped with a backslash.
#include "feeds/fetch_state.h"

#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tw {

namespace {

// A file whose first line differs from this is read as empty by the constructor and is overwritten
// at the next write, so a change to the line format needs a different header.
constexpr std::string_view kHeaderLine = "TidewireFetchState 1";
// Changes reach the file at most this often while updates run; Flush writes at once.
constexpr std::time_t kWriteInterval = 5;

// Backslash is escaped like the separators, so Unescape can tell an escape from a literal
// backslash. An ETag holding a tab followed by "x" is written as backslash, "t", "x", and
// SplitTabs never splits inside a value.
std::string Escape(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Reverses Escape. A backslash takes the next byte: "t", "n" and "r" become tab, line feed and
// carriage return, and any other byte, including a second backslash, stands for itself. A lone
// backslash at the very end is kept as it is.
std::string Unescape(std::string_view value) {
    std::string plain;
    plain.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const char next = value[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return plain;
}

// Every tab splits and empty fields are kept, so "7\t\tx" gives "7", "" and "x", and an empty ETag
// still holds its position. An empty line gives one empty field.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Succeeds only when the whole text is a number of that type. "12x", "" and values out of range
// fail, which is how malformed lines are skipped.
template <typename Number> bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string FetchStateFileName(const std::string& homeFolder) {
    return EnsureTrailingSlash(homeFolder) + "Data/lib/FetchState.lib";
}

// A missing or unreadable file leaves the store empty. Lines end at line feeds, and a trailing
// carriage return is dropped, so CRLF files read the same.
TFetchStateStore::TFetchStateStore(std::string fileName) : fileName_(std::move(fileName)) {
    const std::optional<std::string> content = ReadWholeFile(fileName_);
    if (!content)
        return;
    std::string_view rest = *content;
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != kHeaderLine)
                return; // not a file of ours, or a later format: start afresh
            continue;
        }
        const std::vector<std::string_view> fields = SplitTabs(line);
        std::int64_t channelId = 0;
        long long retryNotBefore = 0;
        // Only 6, 8 or 10 fields form a record: the base fields, then the failure pair, then the
        // slowing pair. Any other line, or one whose id or retry time does not parse, is skipped
        // without ending the read.
        if ((fields.size() != 6 && fields.size() != 8 && fields.size() != 10) || !ParseNumber(fields[0], channelId) ||
            !ParseNumber(fields[5], retryNotBefore))
            continue;
        TFetchState state;
        state.address = Unescape(fields[1]);
        state.movedTo = Unescape(fields[2]);
        state.etag = Unescape(fields[3]);
        state.lastModified = Unescape(fields[4]);
        state.retryNotBefore = static_cast<std::time_t>(retryNotBefore);
        // The slowing pair is read only from a ten-field line. A pair that does not parse leaves
        // no failures counted, and negative values clamp to zero.
        if (fields.size() == 10) {
            long long notFoundSince = 0;
            if (ParseNumber(fields[8], state.slowFailures) &&
                ParseNumber(fields[9], notFoundSince)) {
                state.slowFailures = std::max(0, state.slowFailures);
                state.notFoundSince = static_cast<std::time_t>(std::max(0LL, notFoundSince));
            } else {
                state.slowFailures = 0;
            }
        }
        // The reason is kept only when its time parses in full as a positive number. WriteLocked
        // writes a time of 0 for a record that is slowed but has no failure, and that reads back
        // as no failure.
        if (fields.size() >= 8) {
            double failedAt = 0;
            const std::string failedText(fields[7]);
            char* end = nullptr;
            failedAt = std::strtod(failedText.c_str(), &end);
            if (end && *end == '\0' && failedAt > 0) {
                state.lastError = Unescape(fields[6]);
                state.lastErrorTime = failedAt;
            }
        }
        // A later line for the same channel id replaces an earlier one.
        records_[channelId] = std::move(state);
    }
}

TFetchStateStore::~TFetchStateStore() {
    try {
        Flush();
    } catch (...) {
        LogDroppedError("fetch state",
                        "hints not written at exit, the next update downloads in full");
        // Only hints are lost: the next update downloads in full.
    }
}

// A record applies only to the address it was learnt for. Once the channel's address changes, Find
// reports nothing until a Record call resets the record.
std::optional<TFetchState> TFetchStateStore::Find(std::int64_t channelId,
                                                  std::string_view address) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(channelId);
    if (found == records_.end() || found->second.address != address)
        return std::nullopt;
    return found->second;
}

std::string TFetchStateStore::FetchAddress(std::int64_t channelId, std::string_view address) const {
    const std::optional<TFetchState> state = Find(channelId, address);
    return state && !state->movedTo.empty() ? state->movedTo : std::string(address);
}

// Callers hold lock_. operator[] creates an empty record for an unknown channel, which then takes
// the address.
TFetchState& TFetchStateStore::RecordFor(std::int64_t channelId, std::string_view address) {
    TFetchState& state = records_[channelId];
    if (state.address != address) {
        // The channel's address changed: nothing learnt about the old one applies.
        state = TFetchState{};
        state.address = std::string(address);
    }
    return state;
}

void TFetchStateStore::RecordValidators(std::int64_t channelId, std::string_view address,
                                        std::string etag, std::string lastModified) {
    std::lock_guard guard(lock_);
    TFetchState& state = RecordFor(channelId, address);
    // Returning early keeps an update that brings back the same validators from marking the store
    // changed.
    if (state.etag == etag && state.lastModified == lastModified)
        return;
    state.etag = std::move(etag);
    state.lastModified = std::move(lastModified);
    Changed();
}

void TFetchStateStore::RecordMovedTo(std::int64_t channelId, std::string_view address,
                                     std::string movedTo) {
    std::lock_guard guard(lock_);
    TFetchState& state = RecordFor(channelId, address);
    // A move back to the channel's own address is stored as empty, which FetchAddress reads as no
    // move.
    if (movedTo == address)
        movedTo.clear();
    if (state.movedTo == movedTo)
        return;
    state.movedTo = std::move(movedTo);
    // Validators of the former location do not describe the new one.
    state.etag.clear();
    state.lastModified.clear();
    Changed();
}

void TFetchStateStore::RecordRetryAfter(std::int64_t channelId, std::string_view address,
                                        std::time_t notBefore) {
    std::lock_guard guard(lock_);
    RecordFor(channelId, address).retryNotBefore = notBefore;
    Changed();
}

void TFetchStateStore::RecordFailure(std::int64_t channelId, std::string_view address,
                                     std::string reason, TDateTime when) {
    std::lock_guard guard(lock_);
    TFetchState& state = RecordFor(channelId, address);
    state.lastError = std::move(reason);
    state.lastErrorTime = when;
    Changed();
}

void TFetchStateStore::ClearFailure(std::int64_t channelId) {
    std::lock_guard guard(lock_);
    const auto found = records_.find(channelId);
    // A lastErrorTime of 0 means no failure is recorded, so there is nothing to clear or write.
    if (found == records_.end() || found->second.lastErrorTime == 0)
        return;
    found->second.lastError.clear();
    found->second.lastErrorTime = 0;
    Changed();
}

// Returns a copy of the state after the change. Success clears both slowing fields. notFoundSince
// keeps the time of the first 404 in a row, and slowFailures stops at 1000.
TFetchState TFetchStateStore::RecordOutcome(std::int64_t channelId, std::string_view address,
                                            bool success, bool slowing, bool notFound,
                                            std::time_t now) {
    std::lock_guard guard(lock_);
    TFetchState& state = RecordFor(channelId, address);
    const TFetchState before = state;
    if (success) {
        state.slowFailures = 0;
        state.notFoundSince = 0;
    } else {
        if (slowing)
            state.slowFailures = std::min(state.slowFailures + 1, 1000);
        if (notFound && state.notFoundSince == 0)
            state.notFoundSince = now;
    }
    if (!(state == before))
        Changed();
    return state;
}

int TFetchStateStore::SlowFailures(std::int64_t channelId) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(channelId);
    return found == records_.end() ? 0 : found->second.slowFailures;
}

// Host postponements live in memory only: they do not call Changed and WriteLocked does not write
// them. An empty key is ignored.
void TFetchStateStore::RecordHostRetryAfter(const std::string& hostKey, std::time_t notBefore) {
    if (hostKey.empty())
        return;
    std::lock_guard guard(lock_);
    hostRetryNotBefore_[hostKey] = notBefore;
}

// The clock is read on each call, so an entry lapses without being removed.
bool TFetchStateStore::HostPostponed(const std::string& hostKey) const {
    std::lock_guard guard(lock_);
    const auto found = hostRetryNotBefore_.find(hostKey);
    return found != hostRetryNotBefore_.end() && found->second > std::time(nullptr);
}

void TFetchStateStore::Forget(std::int64_t channelId) {
    std::lock_guard guard(lock_);
    if (records_.erase(channelId) > 0)
        Changed();
}

TDateTime TFetchStateStore::RetryNotBefore(std::int64_t channelId) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(channelId);
    // A retry time that is not in the future gives 0, which Postponed reads as not postponed.
    if (found == records_.end() || found->second.retryNotBefore <= std::time(nullptr))
        return 0;
    return FromUnixTimeLocal(found->second.retryNotBefore);
}

bool TFetchStateStore::Postponed(std::int64_t channelId) const {
    return RetryNotBefore(channelId) != 0;
}

// Callers hold lock_. Writes are spaced at least kWriteInterval seconds apart. With lastWrite_ at
// 100, a change at 103 only marks the store dirty, while one at 105 writes everything. A dirty
// state waits for a later change past the interval or for Flush.
void TFetchStateStore::Changed() {
    dirty_ = true;
    const std::time_t now = std::time(nullptr);
    if (now - lastWrite_ < kWriteInterval)
        return;
    // Only tw::Error is caught here; any other exception reaches the caller of the Record method.
    try {
        WriteLocked();
    } catch (const Error&) {
        LogDroppedError("fetch state", "hints not written, kept for the next write");
        // Kept dirty; the next change or Flush tries again.
    }
}

// Unlike Changed, Flush lets a write error reach its caller; the destructor catches it.
void TFetchStateStore::Flush() {
    std::lock_guard guard(lock_);
    if (dirty_)
        WriteLocked();
}

// Callers hold lock_. A record left with no validators, no move, no pending retry, no failure and
// no slowing is not written, so it drops out of the file. A retry time already past is written as
// 0.
void TFetchStateStore::WriteLocked() {
    std::string content(kHeaderLine);
    content += '\n';
    const std::time_t now = std::time(nullptr);
    for (const auto& [channelId, state] : records_) {
        const bool retryPending = state.retryNotBefore > now;
        const bool failed = state.lastErrorTime > 0;
        const bool slowed = state.slowFailures > 0 || state.notFoundSince > 0;
        if (state.movedTo.empty() && state.etag.empty() && state.lastModified.empty() &&
            !retryPending && !failed && !slowed)
            continue;
        content += std::to_string(channelId) + '\t' + Escape(state.address) + '\t' +
                   Escape(state.movedTo) + '\t' + Escape(state.etag) + '\t' +
                   Escape(state.lastModified) + '\t' +
                   std::to_string(retryPending ? static_cast<long long>(state.retryNotBefore) : 0);
        // A slowed record without a failure still gets an empty failure pair, so the slowing pair
        // lands in fields 8 and 9. Every line thus has the 6, 8 or 10 fields the constructor
        // accepts.
        if (failed || slowed) {
            char when[40];
            // Eight decimals of a day keep the time to under a millisecond (1e-8 day is about 0.86
            // ms).
            std::snprintf(when, sizeof when, "%.8f", failed ? state.lastErrorTime : 0.0);
            content += '\t' + Escape(failed ? state.lastError : std::string()) + '\t' + when;
        }
        if (slowed)
            content += '\t' + std::to_string(state.slowFailures) + '\t' +
                       std::to_string(static_cast<long long>(state.notFoundSince));
        content += '\n';
    }
    ForceDirectories(std::filesystem::path(fileName_).parent_path().string());
    // lastWrite_ is set before the write, so after a failed write Changed also waits out the
    // interval before trying again.
    lastWrite_ = now;
    WriteFileAtomically(fileName_, content);
    // Cleared only once the write has returned; a throw leaves the store dirty for the next
    // attempt.
    dirty_ = false;
}

} // namespace tw
