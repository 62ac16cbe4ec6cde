// The tree commands: confirmation and progress in the window, the work in the core.
#include "channel_tree_commands.h"

#include "account_commands.h"
#include "app/global.h"
#include "app/message_box.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "browse/tree_commands.h"
#include "browse/tree_operations.h"
#include "channel_tree_view.h"
#include "input_box.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "platform/errors.h"
#include "progress_form.h"
#include "qt_text.h"

#include <QAction>
#include <QDialog>
#include <unordered_set>

namespace tw {

// Parented to the window, so Qt deletes it with the window. Each tree command action is wired to a
// member here; Expand All and Collapse All share ExpandAll and differ only in its flag.
TChannelTreeCommands::TChannelTreeCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                                           TChannelTree& tree, TMainActions& actions,
                                           TUpdateEngine& engine, IStatusLine& status)
    : QObject(&window), window_(window), dm_(dm), global_(global), tree_(tree), actions_(actions),
      engine_(engine), status_(status) {
    connect(actions_.Get(TAct::NewGroup), &QAction::triggered, this,
            &TChannelTreeCommands::NewGroup);
    connect(actions_.Get(TAct::Rename), &QAction::triggered, this, &TChannelTreeCommands::Rename);
    connect(actions_.Get(TAct::DeleteNode), &QAction::triggered, this,
            &TChannelTreeCommands::Delete);
    connect(actions_.Get(TAct::MoveUp), &QAction::triggered, this, &TChannelTreeCommands::MoveUp);
    connect(actions_.Get(TAct::MoveDown), &QAction::triggered, this,
            &TChannelTreeCommands::MoveDown);
    connect(actions_.Get(TAct::ExpandAll), &QAction::triggered, this, [this] { ExpandAll(true); });
    connect(actions_.Get(TAct::CollapseAll), &QAction::triggered, this,
            [this] { ExpandAll(false); });
    connect(actions_.Get(TAct::PriorFeed), &QAction::triggered, this,
            &TChannelTreeCommands::PriorFeed);
    connect(actions_.Get(TAct::NextFeed), &QAction::triggered, this,
            &TChannelTreeCommands::NextFeed);
}

void TChannelTreeCommands::SetContextNode(TTreeNode* node) {
    // The node the commands act on; Delete and the beforeRemove hook may clear or replace it.
    contextNode_ = node;
    RefreshCommandState(false);
}

void TChannelTreeCommands::RefreshCommandState(bool treeMenu) {
    // Until a news pane is set, the news list counts as empty.
    const bool listEmpty = !newsPane_ || newsPane_->Model().Empty();
    actions_.ApplyTreeCommandState(TreeCommandState(contextNode_, {.treeEmpty = tree_.Empty(),
                                                                   .treeMenu = treeMenu,
                                                                   .newsListEmpty = listEmpty}),
                                   treeMenu);
}

bool TChannelTreeCommands::AskName(TInputBoxForm& box) {
    // When a hook is set, it runs in place of the modal dialog and must leave the box's result set
    // itself; the result then decides, exactly as after exec.
    if (inputBoxHook_)
        inputBoxHook_(box);
    else if (box.exec() != QDialog::Accepted)
        return false;
    return box.result() == QDialog::Accepted;
}

void TChannelTreeCommands::NewGroup() {
    // The account commands get the first say; when they create the folder in the context node,
    // nothing is added locally.
    if (accounts_ && accounts_->NewFolderIn(contextNode_))
        return;
    TInputBoxForm box(&window_, {}, Lang("Message", "T2041", "Please enter the group name:"),
                      Lang("Message", "T2040", "Add Channel Group..."));
    // With the root box checked, the group goes to the top level (a null parent) instead of into
    // the context node.
    box.ShowRootCheck(true);
    if (!AskName(box))
        return;
    const std::string title = S(box.InputBoxText());
    // An empty name adds nothing.
    if (title.empty())
        return;
    AddGroupNode(dm_, TreeSettingsOf(global_), tree_, box.RootChecked() ? nullptr : contextNode_,
                 title);
}

void TChannelTreeCommands::Rename() {
    TTreeNode* node = contextNode_;
    if (!node || !node->Data())
        return;
    TInputBoxForm box(&window_, Q(node->Data()->Title),
                      Lang("Message", "T2051", "Please enter the new name:"),
                      Lang("Message", "T2050", "Rename..."));
    if (!AskName(box))
        return;
    // Account nodes are renamed by the account commands; only otherwise does the local store
    // rename the node.
    if (accounts_ && accounts_->Rename(node, S(box.InputBoxText())))
        return;
    try {
        RenameNode(dm_, node, S(box.InputBoxText()));
    } catch (const Error& error) {
        // The store refused (another program holds it, the disk is full): nothing changed.
        if (!dynamic_cast<const SilentAbort*>(&error))
            ShowInfo(error.what());
    }
}

void TChannelTreeCommands::Delete() {
    // With no context node, the tree's selection is deleted; labels are never deleted.
    TTreeNode* node = contextNode_ ? contextNode_ : tree_.Selected();
    contextNode_ = node;
    if (!node || !node->Data() || node->Data()->NodeKind == TNodeKind::Label)
        return;
    if (accounts_ && accounts_->Delete(node))
        return;
    const std::string question =
        node->Data()->IsChannel ? LangText("Message", "T2061", "Are you sure delete channel [%s]？")
                                : LangText("Message", "T2060", "Are you sure delete group [%s]？");
    if (!AskYesNo(FormatText(question.c_str(), node->Data()->Title.c_str())))
        return;
    QAction* deleteAction = actions_.Get(TAct::DeleteNode);
    // The Delete command is disabled while the deletion runs; finish enables it again on every way
    // out.
    deleteAction->setEnabled(false);
    const QString statusText = Lang("Message", "T2062", "Deleting...");
    status_.SetStatusText(statusText);
    // The progress range is one step per sub node plus 20 more; for a group with 5 sub nodes the
    // bar runs to 25.
    ProgressOpen(&window_, CountSubNodes(node) + 20, kProgressAnimateDeleteFile, true, statusText);
    TDeleteHooks hooks;
    hooks.beforeRemove = [this](TTreeNode* going) {
        // Before a node leaves, the news list is emptied if it shows that node, and a context
        // pointer to it is dropped, so neither keeps a pointer to a removed node.
        if (newsPane_ && going == newsPane_->List().ListNode()) {
            newsPane_->List().ClearNewsList();
            newsPane_->List().SetListNode(nullptr);
        }
        if (contextNode_ == going)
            contextNode_ = nullptr;
    };
    hooks.progress = [](int steps) { ProgressStep(steps); };
    hooks.cancelled = [] { return ProgressCancelled(); };
    // Closes the progress window and takes the new selection as the context node; it is called on
    // success, after an Error and before any other exception is rethrown.
    auto finish = [this, deleteAction] {
        ProgressClose();
        contextNode_ = tree_.Selected();
        deleteAction->setEnabled(true);
        RefreshCommandState(false);
    };
    try {
        DeleteNodeBranch(dm_, engine_, tree_, node, hooks);
    } catch (const Error& error) {
        // The store refused: the delete was rolled back and the branch is still there.
        finish();
        if (!dynamic_cast<const SilentAbort*>(&error))
            ShowInfo(error.what());
        return;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TChannelTreeCommands::StoreMove(TTreeNode* node) {
    // The new position is written through the engine before others learn of the move through
    // moveStored.
    StoreNodeMove(engine_, node);
    emit moveStored();
}

void TChannelTreeCommands::MoveUp() {
    TTreeNode* node = tree_.Selected();
    TTreeNode* before = SameDepthNeighbour(tree_, node, false);
    // Nodes keep to their account (or to the local channels).
    if (!before || TAccountCommands::AccountNode(before->Parent()) !=
                       TAccountCommands::AccountNode(node->Parent()))
        return;
    // The node takes the neighbour's index in the neighbour's parent; it is selected again whether
    // or not the move happened.
    if (tree_.Move(node, before->Parent(), before->Index()))
        StoreMove(node);
    tree_.Select(node);
}

void TChannelTreeCommands::MoveDown() {
    TTreeNode* node = tree_.Selected();
    TTreeNode* next = SameDepthNeighbour(tree_, node, true);
    // Moving down is done by moving the next sibling up into the node's index, so both must share
    // a parent.
    if (!next || !node || next->Parent() != node->Parent())
        return;
    if (tree_.Move(next, node->Parent(), node->Index()))
        StoreMove(next);
    tree_.Select(node);
}

void TChannelTreeCommands::DropSelectedOn(TTreeNode* target) {
    TTreeNode* node = tree_.Selected();
    if (!node || node == target || !TChannelTreeView::AcceptsDropOn(target))
        return;
    if (accounts_ && accounts_->Move(node, target)) {
        tree_.Select(node);
        return;
    }
    bool moved = false;
    if (!target) {
        // A drop on empty space appends the node at the end of the top level.
        moved = tree_.Move(node, nullptr, tree_.Count());
    } else if (target->Data() && target->Data()->NodeKind == TNodeKind::Channel) {
        TTreeNode* parent = target->Parent();
        int index = target->Index();
        // Example: node at index 1 and target at 3 in one parent; once the node is taken out the
        // target sits at 2, so index 2 puts the node right before it.
        if (node->Parent() == parent && node->Index() < index)
            --index; // the node leaves its place before the target first
        moved = tree_.Move(node, parent, index);
    } else {
        // A drop on a group or other non-channel node makes the node that target's last child.
        moved = tree_.Move(node, target, target->Count());
    }
    if (moved)
        StoreMove(node);
    tree_.Select(node);
}

void TChannelTreeCommands::NextFeed() {
    // Selects the next channel with news; when there is none the selection stays.
    if (TTreeNode* node = NextChannelWithNews(tree_, tree_.Selected(), true))
        tree_.Select(node);
}

void TChannelTreeCommands::PriorFeed() {
    // Same search as NextFeed, going backwards.
    if (TTreeNode* node = NextChannelWithNews(tree_, tree_.Selected(), false))
        tree_.Select(node);
}

void TChannelTreeCommands::ExpandAll(bool expand) {
    // BeginUpdate and EndUpdate bracket the loop so the tree is redrawn once, not once for each
    // node.
    tree_.BeginUpdate();
    tree_.ForEach([expand](TTreeNode& node) {
        if (node.HasChildren())
            node.SetExpanded(expand);
    });
    tree_.EndUpdate();
}

void TChannelTreeCommands::ExpandOnlyBranch(TTreeNode* node) {
    if (!node)
        return;
    std::unordered_set<const TTreeNode*> branch;
    // The node and each of its ancestors up to the root form the branch that stays open.
    for (const TTreeNode* step = node; step; step = step->Parent())
        branch.insert(step);
    tree_.BeginUpdate();
    tree_.ForEach([&branch](TTreeNode& each) {
        const bool open = branch.count(&each) > 0;
        // Every node with children outside the branch is collapsed; only nodes whose state differs
        // are touched.
        if (each.HasChildren() && each.Expanded() != open)
            each.SetExpanded(open);
    });
    tree_.EndUpdate();
}

} // namespace tw
