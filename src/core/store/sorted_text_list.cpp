/*
 * Keeps two parallel vectors: items_ holds the texts as given and keys_ their FoldCase forms,
 * sorted. Each lookup folds the probe and binary-searches keys_ with lower_bound, so every
 * insertion must put a key and its text at the same index to keep keys_[i] paired with items_[i].
 */
#include "store/sorted_text_list.h"

#include "app/text_helpers.h"

#include <algorithm>
#include <numeric>

namespace tw {

int CompareTextNoCase(std::string_view a, std::string_view b) {
    return FoldCase(a).compare(FoldCase(b));
}

std::size_t TSortedTextList::Add(std::string_view text) {
    std::string key = FoldCase(text);
    // lower_bound gives the first key not less than the probe: either the equal key or the place
    // where a new one keeps keys_ sorted.
    const auto position = std::lower_bound(keys_.begin(), keys_.end(), key);
    const auto index = static_cast<std::size_t>(position - keys_.begin());
    // On a duplicate nothing is inserted and the index of the existing entry is returned, so the
    // stored text keeps the letter case it was first added with.
    if (position == keys_.end() || *position != key) {
        keys_.insert(position, std::move(key));
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::string(text));
    }
    return index;
}

void TSortedTextList::Assign(std::vector<std::string> texts) {
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts)
        keys.push_back(FoldCase(text));
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices with stable_sort keeps texts with equal keys in their given order. For
    // {"b","B","a"}, where "b" and "B" fold alike, the order is 2,0,1 and index 1 is then skipped.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    items_.clear();
    keys_.clear();
    items_.reserve(texts.size());
    keys_.reserve(texts.size());
    for (const std::size_t index : order) {
        if (!keys_.empty() && keys_.back() == keys[index])
            continue; // the first one given stays
        keys_.push_back(std::move(keys[index]));
        items_.push_back(std::move(texts[index]));
    }
}

int TSortedTextList::IndexOf(std::string_view text) const {
    const std::string key = FoldCase(text);
    const auto position = std::lower_bound(keys_.begin(), keys_.end(), key);
    // An absent text gives -1, never the insertion point.
    if (position == keys_.end() || *position != key)
        return -1;
    return static_cast<int>(position - keys_.begin());
}

} // namespace tw
