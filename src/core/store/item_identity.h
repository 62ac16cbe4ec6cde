// Which item of a channel is "the same item": the one rule the update path, the rules on
// arriving news and the duplicate-story search share. An item is known to its channel by its
// title key, the title in its stored form (cut to kStoredTitleLength characters, "%" kept as
// "#1$;"), compared without regard to letter case (Unicode case folding). The title itself
// falls back to the start of the description and then to the address (the feed parser fills
// it so), and an RSS guid stands in for a missing address. Within one download, an item whose
// address (letter case ignored) was met before is a repeat of it; items without an address are
// all kept. Two items of one download with the same title and different addresses are both new.
//
// Not a unique key of the store: older stores may hold duplicates and older builds insert
// without looking, so the decision is made by a lookup inside the write transaction that
// inserts (TKnownItems), never by a constraint.
#pragma once

#include "store/sorted_text_list.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class TliteDB;

// The stored length of a title, in characters (code points).
inline constexpr std::size_t kStoredTitleLength = 255;

// The first `count` characters (code points) of a UTF-8 text.
std::string CutCharacters(std::string_view text, std::size_t count);

struct TItemIdentity {
    std::string titleKey; // the title in its stored form
    std::string linkKey;  // the address in lower case; empty when the item has none

    // The identity of an item with this title and address as the feed gave them.
    static TItemIdentity Of(std::string_view title, std::string_view link);
    // True when two title keys name the same item of a channel.
    static bool SameTitle(std::string_view a, std::string_view b);
};

// The title keys a channel holds in the store, and those of items a rule deleted on arrival
// (rule_deleted), which count as held so that they do not come back. Read by the update workers before they
// download (to leave known items out of a batch) and again by the SQL worker inside the write
// transaction that inserts, where the answer is final: another process may have stored the
// same items in between.
class TKnownItems {
public:
    TKnownItems(TliteDB& db, std::int64_t channelId) : db_(db), channelId_(channelId) {}

    // Only items with an identifier up to `lastId` count (those stored before a transaction
    // began; the items it inserts itself do not make each other known).
    void Below(std::int64_t lastId) { lastId_ = lastId; }

    // True when the channel holds an item with this title key. An ASCII key is one indexed
    // lookup (IndexChannelTitle); any other key compares with every title of the channel,
    // read once, since the store's own letter-case rule folds ASCII letters only. A channel
    // that holds nothing (its first update) is found so once, not once per item.
    bool Contains(std::string_view titleKey);

    // Every title key of the channel, read at once (the workers' snapshot).
    const TSortedTextList& All();

private:
    TliteDB& db_;
    std::int64_t channelId_;
    std::optional<std::int64_t> lastId_;
    std::optional<TSortedTextList> all_;
    std::optional<bool> empty_;
};

} // namespace tw
