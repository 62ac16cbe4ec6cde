// TSelectionController: what the window shows for the channel tree's selected node, and what
// a click on a node does. It picks the list load and the reading pane's page for the node's
// kind (a channel without news is fetched instead, a folder shows its page, a node without
// news an empty page), keeps the tree's commands on the node clicked, and chooses the menu a
// right click opens (the favorites', the watches' or the tree's own). The panes do the
// showing; the window only connects the tree view's signals here.
#pragma once

#include "pane_hosts.h"

#include <Qt>
#include <functional>

class QPoint;

namespace tw {

class TBrowserPane;
class TChannelTreeCommands;
class TFavoritesCommands;
class TGlobal;
class TMainActions;
class TNewsListPane;
class TUpdateCommands;
class TWatchCommands;

class TSelectionController {
public:
    // The parts it drives; all outlive it. `host` gives the tree and the deferred refresh.
    struct TParts {
        TGlobal& global;
        ITreeHost& host;
        TMainActions& actions;
        TChannelTreeCommands& treeCommands;
        TNewsListPane& newsPane;
        TBrowserPane& browser;
        TUpdateCommands& updates;
        TFavoritesCommands& favorites;
        TWatchCommands& watches;
    };
    explicit TSelectionController(const TParts& parts);

    // The menu of a sync account's node (and of nothing inside it): set by the window.
    std::function<void(TTreeNode*, const QPoint&)> onAccountMenu;
    TSelectionController(const TSelectionController&) = delete;
    TSelectionController& operator=(const TSelectionController&) = delete;

    // Shows the selected node's news and page at once, then enables the tree's commands for
    // it. Without a selection the list empties and the pane says that nothing is selected.
    void ShowSelection();

    // The tree view's reports, once the window is built. The current node changed: with
    // "Feed automatically closed" only its branch stays open; the node becomes the context
    // node and is shown once the current event has been handled.
    void CurrentChanged(TTreeNode* node);
    // A mouse press on a node (null: empty space): the node becomes the context node; the
    // right button opens the menu for the node's kind (none for a label).
    void Pressed(TTreeNode* node, Qt::MouseButton button, const QPoint& globalPos);
    // A double click fetches the selected channel at once.
    void DoubleClicked();

private:
    TParts parts_;
};

} // namespace tw
