// The kinds of channel-tree nodes as the news store keeps them. It lives in the store layer
// because both the update engine (feeds) and the tree (browse) carry a node's kind; the kind
// words and images are in browse/node_info.h.
//
// The numbers are stored in the kind columns of ChannelGroup, Channel and NewsBin and must
// never change. Code holds a TNodeKind; only reading and writing those columns converts.
#pragma once

#include <cstdint>

namespace tw {

enum class TNodeKind : int {
    Group = 0,          // ordinary folder (ChannelGroup)
    OutlineGroup = 1,   // folder fed by an outline document (ChannelGroup)
    WebSearch = 2,      // web search folder (ChannelGroup)
    WatchGroup = 3,     // the Watches folder, key 10 (ChannelGroup)
    LabelGroup = 4,     // the Labels folder, key 1 (ChannelGroup)
    Label = 5,          // one label, keys 2, 3, 4 (ChannelGroup)
    FavoriteRoot = 6,   // favorites root, key 1 (NewsBin)
    FavoriteFolder = 7, // favorites folder (NewsBin)
    Favorite = 8,       // one saved link: a row, never a node (NewsBin)
    Channel = 14,       // feed channel (Channel)
    Watch = 15,         // news watch (Channel, group 10)
    Account = 16,       // a sync account, a top node; its row in the account table (ChannelGroup)
    Starred = 17,       // the starred items: one at the top for local items, one in each
                        // account for its items (ChannelGroup)
};

// The kind a kind column holds. A number no kind has stays as it is, so a row written by a
// newer program keeps its number when written back; every switch treats it as a folder.
constexpr TNodeKind NodeKindFromStored(std::int64_t stored) {
    return static_cast<TNodeKind>(stored);
}

// The number a kind column holds for a kind.
constexpr int StoredNumber(TNodeKind kind) {
    return static_cast<int>(kind);
}

} // namespace tw
