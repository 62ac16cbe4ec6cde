// Lookups of one channel or node and its news straight from the store, for callers that have no
// loaded tree or list (tidewire-cli). The window reads the same rows through the tree and
// the news list; these keep the same rules (hidden news are left out of a channel, a watch
// lists what it counts).
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// One news row as a listing shows it.
struct TNewsLine {
    std::int64_t id = 0; // New_id
    bool read = false;
    bool starred = false;
    // The mark letter: 'R', 'G', 'B' a label, 'N' none ('H' never: hidden rows are not listed).
    char mark = 'N';
    // The publication time, or the download time for an item that gave none.
    TDateTime when = 0;
    std::string title; // as the user sees it
    // The item's address; the feed parser puts an RSS guid here when an item has no link.
    std::string link;
    std::int64_t channelId = 0;
    // The item's story (store/news_story.h): the New_id of its first copy, else its own.
    std::int64_t story = 0;
    // The titles of the other channels that hold the story (ApplyStories), oldest copy
    // first; empty when the item is alone.
    std::vector<std::string> alsoIn;
};
// The news of a channel (without hidden rows) or of a watch (what it matches), newest first;
// with `unreadOnly` only the unread ones. nullopt when no channel or watch has that key.
std::optional<std::vector<TNewsLine>> ListChannelNews(TliteDB& db, std::int64_t key,
                                                      bool unreadOnly);
// The news a node lists, by the node's key: a channel's or a watch's as ListChannelNews (a
// channel or watch with that key wins over a folder row with the same number); a folder's or
// an account's, those of every channel below it; the Watches folder's, what any of its watches
// matches; a label's, its labelled news (the Labels folder: all labelled news); a Starred
// node's, its starred news. Hidden rows are listed by watches only (a watch lists what it
// counts). nullopt when no such node exists
// (favorites hold links, not news, and are not found either).
std::optional<std::vector<TNewsLine>> ListNodeNews(TliteDB& db, std::int64_t key,
                                                   bool unreadOnly);

// Names the other channels of each line's story (alsoIn), and with `fold` keeps only the
// first line of each story, so a list that meets several channels shows a story once.
void ApplyStories(TliteDB& db, std::vector<TNewsLine>& lines, bool fold);
// True when `key` is a feed channel's (whose list holds one channel's items and folds nothing).
bool IsFeedChannel(TliteDB& db, std::int64_t key);

// The service address of the sync account whose node is `accountNode`; empty when there is no
// such account.
std::string AccountAddress(TliteDB& db, std::int64_t accountNode);

// The key of the channel a news item belongs to; nullopt when there is no such item.
std::optional<std::int64_t> ChannelOfNews(TliteDB& db, std::int64_t newsId);

} // namespace tw
