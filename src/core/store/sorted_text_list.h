// A sorted list of texts without duplicates, compared without regard to letter case (full
// Unicode case folding: "Ärger" and "ÄRGER" are one text). SQLOpen returns one so that callers
// can ask "is this title already stored" with one binary search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// <0, 0, >0 as `a` sorts before, equal to or after `b`, letter case ignored: the texts'
// case-folded forms compared byte by byte.
int CompareTextNoCase(std::string_view a, std::string_view b);

class TSortedTextList {
public:
    // Adds the text unless an entry equal to it (letter case ignored) exists; returns its index.
    std::size_t Add(std::string_view text);
    // Replaces the entries by `texts`, sorted; of entries equal but for letter case the first
    // one given is kept.
    void Assign(std::vector<std::string> texts);
    // The index of the entry equal to `text` (letter case ignored), or -1.
    int IndexOf(std::string_view text) const;
    bool Contains(std::string_view text) const { return IndexOf(text) >= 0; }

    int Count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    const std::string& operator[](std::size_t index) const { return items_[index]; }
    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

private:
    std::vector<std::string> items_; // the texts as given, in the order of their keys
    std::vector<std::string> keys_;  // keys_[i] is items_[i] case-folded; sorted
};

} // namespace tw
