// Adding groups and channels read from an outline document (a tree of records, as ReadOpml
// fills it) to the news store and the main channel tree, under a chosen group.
//
// What the import does not do: start an update of the new channels, create the default
// label nodes or the favorites node, or pause the SQL worker. The window and the
// command-line tool do those around it.
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"

#include <functional>
#include <vector>

namespace tw {

class TDataModule;

struct TImportOptions {
    // A folder of the source whose title (without regard to case) and kind match a folder
    // already below the same parent is not created again; its contents go into that folder,
    // so importing the same list twice adds nothing.
    bool MergeSameGroups = true;
    // Asked before each node; true stops the import. The rows written so far are kept.
    std::function<bool()> Cancelled;
};

struct TImportSummary {
    int GroupsAdded = 0;
    int ChannelsAdded = 0;
    // Folders merged into an existing one, and folders of kinds that are never imported.
    int GroupsSkipped = 0;
    // Channels whose address is already a channel of their destination folder, and watches.
    int ChannelsSkipped = 0;
    // Rows the store refused; the rest of the import goes on.
    int Failed = 0;
    bool Cancelled = false;
    // The channel nodes added to the main tree, in tree order, for the caller to update.
    std::vector<TTreeNode*> NewChannels;
};

// Adds `sourceNode` with everything below it, or every top-level node of `source` when
// `sourceNode` is nullptr, below `parent` of `tree` (nullptr: the top level), keeping the
// order. All rows are written in one transaction on the shared connection.
//
// Channels get the interval and news limit they carry; where they carry none (0), the
// defaults of AddTreeNode (the TTL setting when it applies to all channels, else 120
// minutes; 500 news). A channel whose address equals, without regard to case, that of a
// channel already below its destination folder (or at the top level) is skipped, whether
// that channel was there before or came earlier in this import. Folders of kinds 0, 1 and 2
// are imported; other kinds (the Watches folder, watches) are skipped with everything below
// them, since a watch's link is a stored search condition and must not come from a file.
//
// Throws (DatabaseError) when the transaction cannot be started or committed; the store and
// the tree are then as they were.
TImportSummary ImportOutlines(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                              TTreeNode* parent, const TChannelTree& source,
                              const TTreeNode* sourceNode, const TImportOptions& options = {});

} // namespace tw
