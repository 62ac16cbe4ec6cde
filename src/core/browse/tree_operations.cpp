// The tree commands' store writes and tree changes.
#include "browse/tree_operations.h"

#include "browse/node_info.h"
#include "browse/tree_commands.h"
#include "browse/tree_update_host.h"
#include "feeds/update_engine.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "store/channel_net.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

namespace {

// Deletes the rows of the branch below and of `node`, children first (the last child first),
// and lists each node whose rows went, in that order. The tree is not touched here: its nodes
// go only once the rows are committed, so that a store that fails half-way leaves the tree
// and the store as they were.
void DeleteBranchRows(TDataModule& dm, TTreeNode* node, const TDeleteHooks& hooks,
                      std::vector<TTreeNode*>& deleted) {
    if (!node || !node->Data())
        return;
    if (hooks.cancelled && hooks.cancelled())
        throw SilentAbort();
    for (int i = node->Count() - 1; i >= 0; --i)
        DeleteBranchRows(dm, node->Item(i), hooks, deleted);
    for (const TTreeStatement& statement : DeleteRowStatements(node))
        dm.DB().SQLExec(statement.sql, SQLArgs(statement.values));
    deleted.push_back(node);
    if (hooks.progress)
        hooks.progress(1);
}

// Folders are the only nodes that hold folders.
bool HoldsGroups(const TTreeNode* node) {
    const TNodeKind kind = node->Data()->NodeKind;
    return kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup;
}

} // namespace

TTreeNode* AddGroupNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree, TTreeNode* near,
                        std::string_view title) {
    // A folder under a watch, a label or their folders would be lost at the next start (the
    // tree loads folders only below the top or a folder), so it goes to the nearest folder
    // above the node, else to the top.
    TTreeNode* parent = near;
    while (parent && (!parent->Data() || !HoldsGroups(parent)))
        parent = parent->Parent();
    return AddTreeNode(dm, settings, tree,
                       {.kind = TNodeKind::Group, .parent = parent, .title = title});
}

bool RenameNode(TDataModule& dm, TTreeNode* node, std::string_view title) {
    if (!node || !node->Data() || title.empty() || title == node->Data()->Title)
        return false;
    for (const TTreeStatement& statement : RenameStatements(node, title))
        dm.DB().SQLExec(statement.sql, SQLArgs(statement.values));
    node->Data()->Title = std::string(title);
    node->Tree().RefreshCaption(node);
    return true;
}

void DeleteNodeBranch(TDataModule& dm, TUpdateEngine& engine, TChannelTree& tree, TTreeNode* node,
                      const TDeleteHooks& hooks) {
    if (!node || !node->Data())
        return;
    tree.BeginUpdate();
    // The SQL worker and the delete never write at the same time.
    engine.PauseSqlWorker();
    StopNodeUpdates(engine, node);
    if (hooks.progress)
        hooks.progress(10);
    TliteDB& db = dm.DB();
    // A deleted channel's password leaves the secret store with it.
    const std::unordered_set<std::int64_t> withLogin = ChannelsWithLogin(db);
    std::vector<TTreeNode*> deleted;
    try {
        db.StartTransaction();
        try {
            DeleteBranchRows(dm, node, hooks, deleted);
        } catch (const SilentAbort&) {
            // Cancelled: what was deleted so far stays deleted.
        }
        db.Commit();
    } catch (...) {
        // The store refused (busy, full, ...): none of the branch goes, in the store or the
        // tree.
        if (db.InTransaction()) {
            try {
                db.Rollback();
            } catch (...) {
                LogDroppedError("tree operations", "rolling back a failed delete");
            }
        }
        tree.EndUpdate();
        engine.ResumeSqlWorker();
        throw;
    }
    for (TTreeNode* gone : deleted) {
        if (gone->Data()->NodeKind == TNodeKind::Channel && withLogin.contains(gone->Data()->ID)) {
            ForgetChannelPassword(dm.HomeFolder(), gone->Data()->ID);
        }
        if (hooks.beforeRemove)
            hooks.beforeRemove(gone);
        if (gone->Data()->NodeKind != TNodeKind::Watch)
            tree.AddToAncestorTotals(gone, -gone->Data()->Unread(), false);
        tree.Delete(gone);
    }
    if (hooks.progress)
        hooks.progress(10);
    tree.EndUpdate();
    engine.ResumeSqlWorker();
}

void StoreNodeMove(TUpdateEngine& engine, TTreeNode* moved) {
    // Building the statements takes no time worth a thread, and the line numbers of the
    // siblings are never touched from two threads: the UI thread builds them.
    for (TTreeStatement& statement : MoveNodeStatements(moved))
        engine.QueueSQL(std::move(statement.sql), std::move(statement.values), false);
    engine.StartSqlWorker();
}

} // namespace tw
