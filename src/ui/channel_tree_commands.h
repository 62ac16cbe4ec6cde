// The channel tree's commands on the widget side: which node they act on (the context
// node), asking the user (names, the delete question, the progress of a delete), calling the
// core operation, and keeping the commands' enabling in step with the context. The work
// itself is in browse/tree_operations.h.
#pragma once

#include "pane_hosts.h"

#include <QObject>
#include <functional>

class QPoint;
class QWidget;

namespace tw {

class TAccountCommands;
class TDataModule;
class TGlobal;
class TInputBoxForm;
class TMainActions;
class TNewsListPane;
class TUpdateEngine;

class TChannelTreeCommands : public QObject {
    Q_OBJECT
public:
    TChannelTreeCommands(QWidget& window, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                         TMainActions& actions, TUpdateEngine& engine, IStatusLine& status);

    // The news list whose rows may belong to a deleted node; set once it exists.
    void SetNewsPane(TNewsListPane* pane) { newsPane_ = pane; }
    // The commands of sync accounts: nodes inside an account are changed on its service.
    void SetAccountCommands(TAccountCommands* accounts) { accounts_ = accounts; }

    // The node the commands act on: the last one clicked or chosen, else the selection.
    TTreeNode* ContextNode() const { return contextNode_; }
    void SetContextNode(TTreeNode* node);
    // Enables the commands for the context node as the tree's menu (true) or as the Channel
    // menu and the shortcuts (false) offer them.
    void RefreshCommandState(bool treeMenu);

    void NewGroup();
    void Rename();
    void Delete();
    void MoveUp();
    void MoveDown();
    // Moves the selected node onto `target` (null: empty space) as a drop does.
    void DropSelectedOn(TTreeNode* target);
    void NextFeed();
    void PriorFeed();
    void ExpandAll(bool expand);
    // Opens `node` and the folders above it and closes every other branch.
    void ExpandOnlyBranch(TTreeNode* node);

    // Tests answer the name box instead of a user.
    void SetInputBoxHook(std::function<void(TInputBoxForm&)> hook) {
        inputBoxHook_ = std::move(hook);
    }

signals:
    // A move's statements were handed to the SQL worker.
    void moveStored();

private:
    // Runs the name box; returns whether it was accepted.
    bool AskName(TInputBoxForm& box);
    void StoreMove(TTreeNode* node);

    QWidget& window_;
    TDataModule& dm_;
    TGlobal& global_;
    TChannelTree& tree_;
    TMainActions& actions_;
    TUpdateEngine& engine_;
    IStatusLine& status_;
    TNewsListPane* newsPane_ = nullptr;
    TAccountCommands* accounts_ = nullptr;
    TTreeNode* contextNode_ = nullptr;
    std::function<void(TInputBoxForm&)> inputBoxHook_;
};

} // namespace tw
