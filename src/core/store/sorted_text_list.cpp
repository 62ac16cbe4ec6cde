#include "store/sorted_text_list.h"

#include <algorithm>

namespace tw {

namespace {

unsigned char FoldCase(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    return CompareTextNoCase(a, b) < 0;
}

} // namespace

int CompareTextNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char left = FoldCase(a[i]);
        const unsigned char right = FoldCase(b[i]);
        if (left != right)
            return left < right ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::size_t TSortedTextList::Add(std::string_view text) {
    const auto position = std::lower_bound(items_.begin(), items_.end(), text, LessNoCase);
    const auto index = static_cast<std::size_t>(position - items_.begin());
    if (position == items_.end() || CompareTextNoCase(*position, text) != 0)
        items_.insert(position, std::string(text));
    return index;
}

void TSortedTextList::Assign(std::vector<std::string> texts) {
    std::stable_sort(texts.begin(), texts.end(), LessNoCase);
    const auto last = std::unique(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return CompareTextNoCase(a, b) == 0;
    });
    texts.erase(last, texts.end());
    items_ = std::move(texts);
}

int TSortedTextList::IndexOf(std::string_view text) const {
    const auto position = std::lower_bound(items_.begin(), items_.end(), text, LessNoCase);
    if (position == items_.end() || CompareTextNoCase(*position, text) != 0)
        return -1;
    return static_cast<int>(position - items_.begin());
}

} // namespace tw
