// Stories: one piece of news that reached several channels (a press release, a syndicated
// article, a link several blogs share). Items of different channels with the same normalised
// link, or the same guid, are one story. The table news_story keeps, for every item the
// update or a sync stored, its link key, guid key and story number (the New_id of the first
// item of the story), so that checking a new item is one indexed lookup and every list and
// mark finds the copies of a story by one indexed key.
//
// This unit records and reads stories; whether the program folds and spreads them is the
// user's setting (TGlobal::MergeStories), which the callers check. Not for an item's identity
// within its own channel (item_identity.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

class TliteDB;
struct TNewsRow;

// The link as a story key: scheme and host in lower case, the scheme's default port, the
// fragment and tracking parameters (utm_*, fbclid, gclid, mc_cid, …) left out, every other
// query parameter kept in its order, an empty path written "/". Empty for a text that is no
// absolute address with a host (a relative or empty link never joins a story).
std::string StoryLinkKey(std::string_view link);

// The guid as a story key: trimmed; an address is normalised as StoryLinkKey. Empty for a
// guid of digits only: such a guid is a feed's own counter, which unrelated feeds share by
// chance.
std::string StoryGuidKey(std::string_view guid);

// Records the story of an item just inserted (its link in the store's form, "#1$;" for "%"),
// in the caller's transaction: one lookup by link key and guid key among other channels'
// items, then one insert. Throws DatabaseError.
void RecordStory(TliteDB& db, std::int64_t newsId, std::int64_t channelId,
                 std::string_view storedLink, std::string_view guid);
// The same for a row of TNewsStore.
void RecordStory(TliteDB& db, std::int64_t newsId, std::int64_t channelId, const TNewsRow& row);

// Fills news_story for every item the store holds without a row there (a store made by a
// build before stories), by their links; guids were not kept then. One pass over News and
// one insert per item, in the caller's transaction. Throws DatabaseError.
void FillStories(TliteDB& db);

// Another copy of an item's story.
struct TStoryCopy {
    std::int64_t newsId = 0;
    std::int64_t channelId = 0;
    bool read = false;
    char mark = 'N';
};
// The other items of the story of `newsId` (none when the item has no story row or is alone).
std::vector<TStoryCopy> StoryCopies(TliteDB& db, std::int64_t newsId);

// The channels whose copies a spread mark changes, with how many of each change.
struct TStoryChannelChange {
    std::int64_t channelId = 0;
    int changed = 0;
};
// The copies of the stories of every item of `channelId` in other channels that are not yet
// `read` (hidden ones left out), by channel: what SpreadChannelRead is about to change.
std::vector<TStoryChannelChange> ChannelSpreadChanges(TliteDB& db, std::int64_t channelId,
                                                      bool read);

// Marks the other copies of the items' stories read or unread, in the caller's transaction
// (so the triggers queue the changes of account items for their service as the user's own).
// Returns how many items changed. Throws DatabaseError.
int SpreadItemsRead(TliteDB& db, std::span<const std::int64_t> newsIds, bool read);

// The text of the statement that spreads a read flag from one item to its copies: bind
// (flag, flag, newsId).
std::string_view SpreadItemReadSQL();
// The same from every item of a channel: bind (flag, flag, channelId).
std::string_view SpreadChannelReadSQL();

// The story of each item in `newsIds` (the item's own id when it has no story row).
std::vector<std::int64_t> StoriesOf(TliteDB& db, std::span<const std::int64_t> newsIds);

// Every story held by more than one item that is not hidden, with those items, oldest first.
// One pass over the story index: a list reads it once to fold its rows and name the other
// channels of each.
std::unordered_map<std::int64_t, std::vector<TStoryCopy>> SharedStories(TliteDB& db);

// The SQL expression of the story of the News row in scope (its own New_id without a story
// row), for a list statement's columns.
inline constexpr std::string_view kStoryColumn =
    "ifnull((select story from news_story where news_story.New_id=News.New_id),News.New_id)";

} // namespace tw
