// The record every channel-tree node carries (TNodeInfo) and the node kinds with their kind
// words and images. The record mirrors the node's row in the news store (ChannelGroup,
// Channel or NewsBin) plus the counts its caption shows; it holds no tree structure.
#pragma once

#include "platform/date_time.h"
#include "store/node_kind.h"
#include "store/sql_param.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Fixed keys of the special nodes. User folders take keys of 101 and above.
inline constexpr std::int64_t kLabelGroupKey = 1;
inline constexpr std::int64_t kGreenLabelKey = 2;
inline constexpr std::int64_t kBlueLabelKey = 3;
inline constexpr std::int64_t kRedLabelKey = 4;
inline constexpr std::int64_t kWatchGroupKey = 10;
inline constexpr std::int64_t kFavoriteRootKey = 1;

// Tree image indexes with a meaning of their own: 9 marks a collapsed node with new items
// below it (and a channel being updated); 8 is the default channel image.
inline constexpr int kNewItemsImage = 9;
inline constexpr int kChannelImage = 8;
// The image of a sync account's node.
inline constexpr int kAccountImage = 10;
// The tags of the three labels, each in its label's colour.
inline constexpr int kRedLabelImage = 11;
inline constexpr int kGreenLabelImage = 12;
inline constexpr int kBlueLabelImage = 13;

// The table a kind's row lives in.
enum class TNodeRow { ChannelGroup, Channel, NewsBin };
TNodeRow NodeKindRow(TNodeKind kind);

struct TNodeInfo {
    // Key of the node's row: Group_ID, Channel_id or bin_id; 0 for the "(Root)" node.
    std::int64_t ID = 0;
    // True only for a feed channel; watches are not channels.
    bool IsChannel = false;
    TNodeKind NodeKind = TNodeKind::Group;
    // Channel: feed address; folder: its outline address; watch: its saved condition, or
    // empty for a keyword watch.
    std::string Link;
    // Title as the user sees it (the store's "#1$;" already turned back into "%").
    std::string Title;
    // Channel: the last update, 0 for never.
    TDateTime DownTime = 0;
    // Channel update interval in minutes.
    int Interval = 0;
    // Most news the channel keeps.
    int MaxNews = 0;
    // Channel and watch: news not hidden; folders: unread news below; label: its news;
    // Starred: its starred news not hidden.
    int Total = 0;
    // Channel, watch and Starred: read news among Total; label: equal to Total; others 0.
    int ReadCount = 0;
    // Image of the channel's site icon, -1 for none; while the node shows the new-items image
    // it keeps the image to restore.
    int IconIndex = -1;
    std::string Description;
    // Position among siblings (column line_no).
    int LineNo = 0;
    // Items that arrived below the node since the indicators were reset. Changed only under
    // the new-item lock (channel_tree.h), since update workers change it.
    int NewCount = 0;
    bool AutoUpdate = false;
    // Scratch text of the import wizard; empty in the main tree.
    std::string ImportRef;
    // Read from an outline entry without a title: the title is a stand-in that the feed's
    // own title replaces at the first update (the import marks it so in the store).
    bool StandInTitle = false;
    // Length of the channel's last fetched feed text.
    int ContentLen = 0;
    // Channel: updates that failed in a row since the last success (column errornum).
    int ErrorCount = 0;
    // Channel: why its last update failed and when; empty and 0 when it did not fail or the
    // reason is not known (it failed before the reason was kept).
    std::string LastError;
    TDateTime LastErrorTime = 0;

    int Unread() const { return Total - ReadCount; }
};

// The kind word written to and read from outline files: 0 "path", 1 "DOPML", 2 "websearch",
// 3 "watchnode", 15 "watch", every other kind "rss".
std::string_view NodeKindName(TNodeKind kind);
// The kind of a kind word, compared without regard to case; `fallback` for any other word.
TNodeKind NodeKindFromName(std::string_view name, TNodeKind fallback);
// The tree image of a kind: 1→3, 2→5, 3→4, 4 and 5→6, 6 and 17 (the star)→7, 8, 14 and 15→8,
// 16 (an account)→10, others 1.
int NodeKindImage(TNodeKind kind);
// The tree image of a node: a label shows its own colour's tag (by its key), every other
// node its kind's image.
int NodeImage(TNodeKind kind, std::int64_t key);

// A condition on the News table and the values bound to its "?".
struct TWatchCondition {
    std::string sql;
    std::vector<SQLParam> values;
};
// The condition that picks a watch's news. A saved-search watch keeps its condition as
// statement text (the program built it with every user text quoted); it comes back in
// parentheses, so an "or" in it cannot swallow a condition that follows. A keyword watch
// (no saved condition) matches the rows whose watches column, ";key;key;…", lists its key.
TWatchCondition WatchCondition(std::int64_t watchKey, std::string_view savedCondition);

} // namespace tw
