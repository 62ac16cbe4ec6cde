// The reading keys' table and the clash check.
#include "app/reading_keys.h"

#include "app/global.h"

#include <algorithm>
#include <cctype>

namespace tw {

// Built once, on first use. Row i must describe TReadingCommand value i, because ReadingKeyInfo
// indexes the table by the enum's number.
const std::array<TReadingKeyInfo, kReadingCommandCount>& ReadingKeyTable() {
    using C = TReadingCommand;
    // The defaults must match the rows of settings_table.cpp, which a file without the
    // [Keyboard] section loads.
    static const std::array<TReadingKeyInfo, kReadingCommandCount> table = {{
        {C::PageDown, "PageDown", "1001", "Page down, then next unread item", "Space",
         &TGlobal::KeyPageDown},
        {C::NextItem, "NextItem", "1002", "Next item", "J", &TGlobal::KeyNextItem},
        {C::PriorItem, "PriorItem", "1003", "Previous item", "K", &TGlobal::KeyPriorItem},
        {C::NextUnread, "NextUnread", "1004", "Next unread item", "N", &TGlobal::KeyNextUnread},
        {C::PriorUnread, "PriorUnread", "1005", "Previous unread item", "P",
         &TGlobal::KeyPriorUnread},
        {C::ToggleRead, "ToggleRead", "1006", "Mark read or unread", "M", &TGlobal::KeyToggleRead},
        {C::Star, "Star", "1007", "Star or unstar", "S", &TGlobal::KeyStar},
        {C::OpenInBrowser, "OpenInBrowser", "1008", "Open in the web browser", "O",
         &TGlobal::KeyOpenInBrowser},
        {C::ReaderView, "ReaderView", "1009", "Reader View", "R", &TGlobal::KeyReaderView},
    }};
    return table;
}

const TReadingKeyInfo& ReadingKeyInfo(TReadingCommand command) {
    return ReadingKeyTable()[static_cast<std::size_t>(command)];
}

TReadingKeys ReadingKeysOf(const TGlobal& global) {
    TReadingKeys keys;
    for (std::size_t i = 0; i < kReadingCommandCount; ++i)
        keys[i] = global.*ReadingKeyTable()[i].field;
    return keys;
}

void SetReadingKeys(TGlobal& global, const TReadingKeys& keys) {
    for (std::size_t i = 0; i < kReadingCommandCount; ++i)
        global.*ReadingKeyTable()[i].field = keys[i];
}

TReadingKeys DefaultReadingKeys() {
    TReadingKeys keys;
    for (std::size_t i = 0; i < kReadingCommandCount; ++i)
        keys[i] = std::string(ReadingKeyTable()[i].defaultKey);
    return keys;
}

namespace {
// Drops every blank byte and lowercases the rest byte by byte, so "Ctrl + J" and "ctrl+j" both
// give "ctrl+j".
std::string Normalized(std::string_view key) {
    std::string text;
    for (const char c : key)
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::optional<std::pair<std::size_t, std::size_t>> FindReadingKeyClash(const TReadingKeys& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string first = Normalized(keys[i]);
        if (first.empty())
            continue;
        // Compares every later key with key i, so the pair returned has the lowest i and then its
        // lowest partner j. With three equal keys at 1, 4 and 6, the result is (1, 4).
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (Normalized(keys[j]) == first)
                return std::pair{i, j};
    }
    return std::nullopt;
}

} // namespace tw
