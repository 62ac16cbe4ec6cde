// The shared text lists of the update machinery.
#include "feeds/thread_strings.h"

#include <mutex>

namespace tw {

// An empty reference matches nothing. For ref "12" and entry "123|0" the prefix test passes, but
// the character after it is '3', not '|', so the result is false.
bool TThreadStrings::EntryBelongsTo(std::string_view entry, std::string_view ref) {
    if (ref.empty() || entry.size() < ref.size() || entry.compare(0, ref.size(), ref) != 0)
        return false;
    return entry.size() == ref.size() || entry[ref.size()] == '|';
}

bool TThreadStrings::ContainsNode(std::string_view ref) const {
    std::shared_lock guard(lock_);
    for (const std::string& entry : entries_)
        if (EntryBelongsTo(entry, ref))
            return true;
    return false;
}

void TThreadStrings::Add(std::string text) {
    std::unique_lock guard(lock_);
    entries_.push_back(std::move(text));
}

std::optional<std::string> TThreadStrings::Get(std::size_t index) const {
    std::shared_lock guard(lock_);
    if (index >= entries_.size())
        return std::nullopt;
    // Returns a copy made under the read lock, so the caller keeps the text even if another thread
    // deletes the entry afterwards.
    return entries_[index];
}

void TThreadStrings::Delete(std::size_t index) {
    std::unique_lock guard(lock_);
    // An out-of-range index is ignored rather than reported.
    if (index < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TThreadStrings::Clear() {
    std::unique_lock guard(lock_);
    entries_.clear();
}

bool TThreadStrings::RemoveByPrefix(std::string_view ref) {
    std::unique_lock guard(lock_);
    // Scans from the back and stops at the first hit, so a reference entered twice needs two calls
    // to be gone.
    for (std::size_t i = entries_.size(); i > 0; --i) {
        if (EntryBelongsTo(entries_[i - 1], ref)) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return true;
        }
    }
    return false;
}

std::size_t TThreadStrings::Count() const {
    std::shared_lock guard(lock_);
    return entries_.size();
}

std::optional<std::string> TThreadStrings::TakeFirst() {
    std::unique_lock guard(lock_);
    if (entries_.empty())
        return std::nullopt;
    // Reading and popping under one write lock means two workers calling at once never receive the
    // same entry.
    std::string first = std::move(entries_.front());
    entries_.pop_front();
    return first;
}

std::vector<std::string> TThreadStrings::Snapshot() const {
    std::shared_lock guard(lock_);
    // A copy taken under the read lock; later changes to the list do not show in it.
    return {entries_.begin(), entries_.end()};
}

void TThreadStrings::Locked(const std::function<void(TEntries&)>& steps) {
    std::unique_lock guard(lock_);
    // `steps` must not call other methods of this object: std::shared_mutex is not recursive, and
    // locking it again from this thread is undefined.
    steps(entries_);
}

} // namespace tw
