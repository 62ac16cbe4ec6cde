// The enclosures of items (podcast episodes, videos, files that come with an item): every one
// an item carries, in the table news_enclosure beside the item (a store feature; an item's
// deletion takes its rows along). The news row itself keeps only its first enclosure as an
// RSS enclosure tag in `enclosure`, the form older builds read and show.
//
// Rows are written with the item, in the transaction that stores it (news_store.h). An item
// stored without rows (by an older build, after this table was made) still has its stored
// tag: the loading functions read that one instead, under a negative id (StoredTagEnclosureId),
// which LoadEnclosure accepts as well, so its command links and downloads work the same.
// Nothing here writes when it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// Lengths above this are taken for a feed's mistake and read as unknown.
inline constexpr std::int64_t kMaxEnclosureLength = std::int64_t{1} << 40; // 1 TiB

// One enclosure of an item.
struct TEnclosureRow {
    std::int64_t id = 0;        // Enclosure_id; StoredTagEnclosureId for a stored tag
    std::int64_t itemId = 0;    // News_id
    std::int64_t channelId = 0;
    int ordinal = 0;            // 0 = the item's first enclosure
    std::string url;            // absolute http(s) address, already resolved and checked
    std::string type;           // media type, may be empty
    std::int64_t length = -1;   // bytes; -1 unknown
    int duration = -1;          // seconds; -1 unknown
    std::string thumbnail;      // absolute http(s) address or empty
    std::string itemTitle;      // the item's title (for names and the player)
    std::string channelTitle;   // the channel's title (for the download subfolder)
};

// The id of the enclosure read from the stored tag of an item without rows: -1 - New_id, below
// -1 so that it is never taken for a command link without a number.
constexpr std::int64_t StoredTagEnclosureId(std::int64_t itemId) {
    return -1 - itemId;
}

// One enclosure by its id (an Enclosure_id, or StoredTagEnclosureId of an item without rows);
// nullopt when there is none (the item left the store, or gained rows meanwhile).
std::optional<TEnclosureRow> LoadEnclosure(TliteDB& db, std::int64_t enclosureId);
// The enclosures of an item in their order; its stored tag when it has no rows.
std::vector<TEnclosureRow> LoadItemEnclosures(TliteDB& db, std::int64_t itemId);
// The enclosures of a channel's items, newest items first (publication time, then id), each
// item's in their order; hidden items are left out.
std::vector<TEnclosureRow> LoadChannelEnclosures(TliteDB& db, std::int64_t channelId);

// Writes the enclosures of an item just inserted, in the caller's transaction, numbering them
// in the given order (id, itemId, channelId and ordinal of `enclosures` are ignored). Throws
// DatabaseError.
void StoreItemEnclosures(TliteDB& db, std::int64_t itemId, std::int64_t channelId,
                         const std::vector<TEnclosureRow>& enclosures);

// A length attribute's text as a length: a decimal number of bytes above 0 and up to
// kMaxEnclosureLength; -1 (unknown) for anything else (negative, 0, absurd, not a number).
std::int64_t EnclosureLengthOf(std::string_view text);
// A duration as feeds write it, seconds ("1834", "1834.5") or [[H:]MM:]SS ("1:02:03",
// "12:30"); -1 for anything else.
int EnclosureDurationOf(std::string_view text);

// The RSS enclosure tag an item stores for its first enclosure:
// <enclosure url="…" length="…" type="…"/>, the values escaped, the length only when known.
std::string EnclosureTag(const TEnclosureRow& enclosure);
// The enclosure a stored tag describes (the tag as the feed or EnclosureTag wrote it, already
// restored from the store's percent form): address (entities decoded), type and length;
// nullopt without an absolute http(s) address. A bare http(s) address, as account syncs
// stored it before, reads as an enclosure of that address.
std::optional<TEnclosureRow> ReadEnclosureTag(std::string_view tag);

// Fills news_enclosure from the stored tags of the items a store holds when the table is
// made (store_schema.cpp).
void FillEnclosures(TliteDB& db);

} // namespace tw
