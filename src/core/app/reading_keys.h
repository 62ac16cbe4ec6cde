// The reading keys of the main window: the commands a reader drives from the keyboard while
// reading (page down, next and previous item, next and previous unread, read mark, star,
// open in the browser, reader view), the setting that holds each command's key and the key it has when
// the settings file names none. The window binds the keys; the options dialog lists and
// changes them. Keys are key sequences in their portable text ("Space", "J", "Ctrl+J").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw {

class TGlobal;

enum class TReadingCommand {
    PageDown,      // pages the reading pane down; at its end, the next unread item
    NextItem,      // the next item of the list
    PriorItem,     // the previous item of the list
    NextUnread,    // the next unread item, on to the next channel with unread items
    PriorUnread,   // the previous unread item, back to the previous channel with unread items
    ToggleRead,    // read becomes unread and unread read
    Star,          // stars or unstars the item
    OpenInBrowser, // the item's link in the desktop's web browser
    ReaderView,    // the article of the item's web page, or back to the feed's text
};

struct TReadingKeyInfo {
    TReadingCommand command;
    std::string_view settingKey; // the key in the settings file's [Keyboard] section
    std::string_view langKey;    // its name's text in the language file's [Keyboard] section
    std::string_view name;       // the name when the language file has none
    std::string_view defaultKey;
    std::string TGlobal::*field;
};

inline constexpr std::size_t kReadingCommandCount = 9;
using TReadingKeys = std::array<std::string, kReadingCommandCount>;

// Every command in the order the options dialog lists them.
const std::array<TReadingKeyInfo, kReadingCommandCount>& ReadingKeyTable();
const TReadingKeyInfo& ReadingKeyInfo(TReadingCommand command);

TReadingKeys ReadingKeysOf(const TGlobal& global);
void SetReadingKeys(TGlobal& global, const TReadingKeys& keys);
TReadingKeys DefaultReadingKeys();

// The first two commands (positions in the table) that share a key, compared without regard
// to case or blanks; commands without a key never clash. nullopt when every key is its own.
std::optional<std::pair<std::size_t, std::size_t>> FindReadingKeyClash(const TReadingKeys& keys);

} // namespace tw
