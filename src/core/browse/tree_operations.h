// The channel tree's user commands as whole operations over the tree and the store: adding a
// folder, renaming, deleting a branch, storing a move. Each writes the store and changes the
// tree in one place, so that a window or a script only asks the user and reports the
// tw::Error an operation throws (the store's own message). Not for deciding which commands a
// node offers (tree_commands.h).
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"

#include <functional>
#include <string_view>

namespace tw {

class TDataModule;
class TUpdateEngine;

// Adds a folder named `title` below `near`: below it when it is a folder, else below the
// nearest folder above it (a channel's folder), at the top when there is none or `near` is
// null; never below a watch, a label or their folders. Returns the node, or null when the store
// refused the row (nothing is added then).
TTreeNode* AddGroupNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree, TTreeNode* near,
                        std::string_view title);

// Gives the node a new title. The store is written first and the caption changes only once
// the store has it. Returns false, writing nothing, for an empty or unchanged title. Throws
// tw::Error when the store refuses.
bool RenameNode(TDataModule& dm, TTreeNode* node, std::string_view title);

struct TDeleteHooks {
    // Before a node of the branch is removed from the tree (the window lets go of it); runs
    // once the branch's rows are committed.
    std::function<void(TTreeNode*)> beforeRemove;
    // Progress: `steps` more of the branch's node count plus 20 are done (one per node as
    // its rows go).
    std::function<void(int steps)> progress;
    // Polled between nodes; true stops the delete, keeping what was deleted so far.
    std::function<bool()> cancelled;
};

// Deletes the node with its whole branch, children first: their updates stop, the SQL
// worker is held back for the time of the delete, and the rows go in one transaction; the
// nodes leave the tree once it is committed. A store error rolls the transaction back and
// leaves the tree whole; it is rethrown once the worker runs again.
void DeleteNodeBranch(TDataModule& dm, TUpdateEngine& engine, TChannelTree& tree, TTreeNode* node,
                      const TDeleteHooks& hooks = {});

// Stores a moved node's new place (its parent and its siblings' line numbers) through the
// SQL worker.
void StoreNodeMove(TUpdateEngine& engine, TTreeNode* moved);

} // namespace tw
