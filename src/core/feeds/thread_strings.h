// TThreadStrings: the list of texts that the update queue and the working set are made of,
// shared by the UI thread and the update workers under a multi-reader/single-writer lock.
//
// Entries begin with a node reference, optionally followed by "|" and more text (the queue
// adds the flag digit). A reference matches an entry only as a whole, so the reference "12"
// never matches the entry "123|0".
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TThreadStrings {
public:
    // True when an entry belongs to the node reference (read lock).
    bool ContainsNode(std::string_view ref) const;
    void Add(std::string text);
    // The entry at `index`; std::nullopt when out of range.
    std::optional<std::string> Get(std::size_t index) const;
    void Delete(std::size_t index);
    void Clear();
    // Removes the last entry (highest index) that belongs to `ref`, only that one. Returns
    // whether one was removed.
    bool RemoveByPrefix(std::string_view ref);
    bool RemoveNode(std::string_view ref) { return RemoveByPrefix(ref); }
    std::size_t Count() const;
    bool Empty() const { return Count() == 0; }
    // Takes and removes the first entry in one locked step.
    std::optional<std::string> TakeFirst();
    std::vector<std::string> Snapshot() const;

    // A deque: workers take entries off the front, and a queue of thousands of channels must
    // not move the rest each time.
    using TEntries = std::deque<std::string>;
    // Runs `steps` on the entries under the write lock.
    void Locked(const std::function<void(TEntries&)>& steps);

    // True when `entry` belongs to `ref`: equal to it, or `ref` followed by '|'.
    static bool EntryBelongsTo(std::string_view entry, std::string_view ref);

private:
    mutable std::shared_mutex lock_;
    TEntries entries_;
};

} // namespace tw
