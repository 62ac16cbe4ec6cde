// The import wizard's two trees without their widgets: the source tree holds what was read
// (an outline file, the pre-installed list, a Bloglines export); the target tree is a copy of
// the channel tree's groups below a "(Root)" node, into which the user moves source nodes.
// Nothing reaches the store until FinishImport writes the new nodes in one transaction and
// adds them to the main channel tree.
//
// Marks on target nodes: ID -1 is a node moved in during this run of the wizard; ImportRef
// is the placement of a moved branch's top node in the main tree ("nil" for the top level,
// else the ID of the existing group it goes into; empty when it travels with a new parent).
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"

#include <functional>
#include <vector>

namespace tw {

class TDataModule;

inline constexpr std::int64_t kNewImportNode = -1;

struct TImportProgress {
    // Asked between nodes; true stops the work.
    std::function<bool()> Cancelled;
    // Called once per node handled.
    std::function<void()> Step;
};

// Fills the target tree with the store's groups (no counts, no channels, no special nodes)
// below a first "(Root)" node and selects nothing.
void LoadImportTargetTree(TChannelTree& target, TDataModule& dm, const TTreeSettings& settings);

// The group a move into `chosen` lands in: the node itself, or its parent when it is a
// channel; nullptr (the top level) when nothing is chosen.
TTreeNode* ImportTargetGroup(TTreeNode* chosen);

struct TMoveSummary {
    int Copied = 0;
    // Copies dropped because their new group already holds a channel of the same address.
    int Discarded = 0;
    bool Cancelled = false;
};

// Copies `sourceNode` with everything below it into the target group of `chosen`, keeping
// the order; each copy is new (ID -1) with no counts and no site icon. When the target group
// (or the top level) already has children, a copied channel whose new group already holds a
// channel of the same address (without regard to case) is dropped again. The moved source
// branch is removed from `source`. The top copy gets its placement mark.
TMoveSummary MoveToImportTarget(TChannelTree& source, TTreeNode* sourceNode, TChannelTree& target,
                                TTreeNode* chosen, const TImportProgress& progress = {});

// "Cancel Import" is offered only for nodes moved in during this run.
bool CanCancelImport(const TTreeNode* targetNode);

struct TFinishSummary {
    int GroupsAdded = 0;
    int ChannelsAdded = 0;
    // Rows the store refused, and the nodes below a refused group (they have no place).
    int Failed = 0;
    bool Cancelled = false;
    // The nodes added to the main tree: the top of each placed branch, and every channel.
    std::vector<TTreeNode*> NewTopNodes;
    std::vector<TTreeNode*> NewChannels;
};

// Number of new (ID -1) nodes in the target tree.
int CountNewImportNodes(const TChannelTree& target);
// Whether the target tree holds nothing but its "(Root)" node: the store has no folder and
// nothing was moved in.
bool ImportTargetEmpty(const TChannelTree& target);

// Writes every new node of the target tree, in tree order, in one transaction: channels and
// watches to Channel, folders to ChannelGroup, each below its parent's ID (0 at the top
// level) and with a new ID. A refused row is skipped together with what lies below it; the
// rest goes on. Cancelling stops the inserts and keeps the rows written so far. Then every
// placed branch is copied into `mainTree` below its group, with exactly the nodes that were
// stored, so the main tree shows what the store holds also after a cancel. Throws
// DatabaseError when the transaction cannot be started or committed (nothing is then added).
TFinishSummary FinishImport(TDataModule& dm, const TTreeSettings& settings, TChannelTree& target,
                            TChannelTree& mainTree, const TImportProgress& progress = {});

} // namespace tw
