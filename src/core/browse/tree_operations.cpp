// The tree commands' store writes and tree changes.
#include "browse/tree_operations.h"

#include "browse/node_info.h"
#include "browse/tree_commands.h"
#include "browse/update_host.h"
#include "feeds/update_engine.h"
#include "platform/errors.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <string>

namespace tw {

namespace {

void DeleteBranchRows(TDM& dm, TChannelTree& tree, TTreeNode* node, const TDeleteHooks& hooks) {
    if (!node || !node->Data())
        return;
    if (hooks.cancelled && hooks.cancelled())
        throw SilentAbort();
    while (node->HasChildren())
        DeleteBranchRows(dm, tree, node->Item(node->Count() - 1), hooks);
    if (hooks.beforeRemove)
        hooks.beforeRemove(node);
    for (const TTreeStatement& statement : DeleteRowStatements(node))
        dm.DB().SQLExec(statement.sql, SQLArgs(statement.values));
    if (node->Data()->NodeKind != TNodeKind::Watch)
        tree.AddToAncestorTotals(node, -node->Data()->Unread(), false);
    tree.Delete(node);
    if (hooks.progress)
        hooks.progress(1);
}

} // namespace

TTreeNode* AddGroupNode(TDM& dm, const TTreeSettings& settings, TChannelTree& tree, TTreeNode* near,
                        std::string_view title) {
    TTreeNode* parent = near;
    if (parent && parent->Data() && parent->Data()->IsChannel)
        parent = parent->Parent();
    return AddTreeNode(dm, settings, tree,
                       {.kind = TNodeKind::Group, .parent = parent, .title = title});
}

bool RenameNode(TDM& dm, TTreeNode* node, std::string_view title) {
    if (!node || !node->Data() || title.empty() || title == node->Data()->Title)
        return false;
    for (const TTreeStatement& statement : RenameStatements(node, title))
        dm.DB().SQLExec(statement.sql, SQLArgs(statement.values));
    node->Data()->Title = std::string(title);
    node->Tree().RefreshCaption(node);
    return true;
}

void DeleteNodeBranch(TDM& dm, TUpdateEngine& engine, TChannelTree& tree, TTreeNode* node,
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
    try {
        db.StartTransaction();
        try {
            DeleteBranchRows(dm, tree, node, hooks);
        } catch (const SilentAbort&) {
            // Cancelled: what was deleted so far stays deleted.
        }
        db.Commit();
    } catch (...) {
        if (db.InTransaction())
            db.Commit();
        tree.EndUpdate();
        engine.ResumeSqlWorker();
        throw;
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
