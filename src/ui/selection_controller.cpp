// The tree selection's controller: from a selected or clicked node to what the panes show.
#include "selection_controller.h"

#include "app/global.h"
#include "browse/channel_tree.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "browser_pane.h"
#include "channel_tree_commands.h"
#include "favorites_commands.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "reader/page_renderer.h"
#include "update_commands.h"
#include "watch_commands.h"

#include <QMenu>
#include <optional>

namespace tw {

TSelectionController::TSelectionController(const TParts& parts) : parts_(parts) {}

void TSelectionController::ShowSelection() {
    TNewsList& list = parts_.newsPane.List();
    TPageRenderer& pane = parts_.browser.Renderer();
    TTreeNode* node = parts_.host.Tree().Selected();
    if (!node || !node->Data()) {
        // Nothing selected (the last node deleted, an emptied tree): the pane says so rather
        // than keep a page of a node that is gone.
        list.ClearNewsList();
        pane.ShowEmptyPage(nullptr, TEmptyPage::NoSelection);
        return;
    }
    // Asked for every node: it also forgets the refresh after an update once another node shows.
    const bool fetch = list.FetchWhenShown(node);
    switch (node->Data()->NodeKind) {
    case TNodeKind::Channel:
    case TNodeKind::Watch:
        // A channel without news is fetched instead of showing an empty list; meanwhile the
        // pane shows the channel's empty page, not the page of the channel chosen before.
        if (fetch) {
            list.SetListNode(node);
            list.ClearNewsList();
            pane.ShowEmptyPage(node, TEmptyPage::Updating);
            parts_.updates.UpdateNodeNow(node);
        } else {
            list.ShowNodeNews(node, true, true, true);
        }
        break;
    case TNodeKind::Group:
    case TNodeKind::OutlineGroup:
    case TNodeKind::WebSearch:
    case TNodeKind::Account:
        // The list holds the news of the folder's channels; the pane shows the folder's page.
        list.ShowNodeNews(node, true, false, true);
        pane.ShowGroupPage();
        break;
    case TNodeKind::Label:
        if (node->Level() == 1)
            list.ShowNodeNews(node, true, true, true);
        break;
    case TNodeKind::Starred:
    case TNodeKind::FavoriteRoot:
    case TNodeKind::FavoriteFolder:
        list.ShowNodeNews(node, true, true, true);
        break;
    default:
        // A node with no news of its own.
        pane.ShowEmptyPage(node, TEmptyPage::NoNews);
        break;
    }
    parts_.treeCommands.RefreshCommandState(false);
}

void TSelectionController::CurrentChanged(TTreeNode* node) {
    // "Feed automatically closed": the selected branch opens and every other one closes.
    if (parts_.global.ChannelAutoClose)
        parts_.treeCommands.ExpandOnlyBranch(node);
    parts_.treeCommands.SetContextNode(node);
    parts_.host.ShowSelectedNodeLater();
}

void TSelectionController::Pressed(TTreeNode* node, Qt::MouseButton button,
                                   const QPoint& globalPos) {
    parts_.treeCommands.SetContextNode(node);
    if (button != Qt::RightButton)
        return;
    const std::optional<TNodeKind> kind =
        node && node->Data() ? std::optional(node->Data()->NodeKind) : std::nullopt;
    // Labels and Starred lists have no commands of their own.
    if (kind == TNodeKind::Label || kind == TNodeKind::Starred)
        return;
    if (kind == TNodeKind::FavoriteRoot || kind == TNodeKind::FavoriteFolder) {
        parts_.favorites.PopupTreeMenu(globalPos);
        return;
    }
    if (kind == TNodeKind::Account && onAccountMenu) {
        onAccountMenu(node, globalPos);
        return;
    }
    if (kind == TNodeKind::WatchGroup || kind == TNodeKind::Watch) {
        parts_.watches.PopupMenu(globalPos);
        return;
    }
    parts_.actions.Menu(TMenuId::TreePopup)->popup(globalPos);
}

void TSelectionController::DoubleClicked() {
    TTreeNode* selected = parts_.host.Tree().Selected();
    if (selected && selected->Data() && selected->Data()->IsChannel && !selected->HasChildren())
        parts_.updates.UpdateNodeNow(selected);
}

} // namespace tw
