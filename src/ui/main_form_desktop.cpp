// The main window's desktop between runs: RestoreDesktop applies what the settings file and
// "desktop.dsk" hold to the panes, switches, list columns and sort, filter bar, histories
// and selections; StoreDesktop writes them back when the window closes for good. The keys
// and the file format live in browse/desktop_state.h. Histories and texts of boxes that
// other parts of the window build later (the address box list, the local search box, the
// page style) pass through unchanged, so nothing stored is lost before those parts exist.
#include "app/global.h"
#include "browse/desktop_state.h"
#include "local_search_panel.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "qt_text.h"
#include "web_search_commands.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

namespace tw {
namespace {

constexpr int kBuiltTitleWidth = 320;
constexpr int kBuiltDateWidth = 130;

} // namespace

void TMainForm::RestoreDesktop() {
    TDesktopState& state = newsPane_->Desktop;
    if (!ReadDesktopState(global_.SettingsFileName(), state, kBuiltTitleWidth, kBuiltDateWidth,
                          global_.SaveDesktop))
        return;
    TNewsList& list = newsPane_->List();
    // Applied once the window is built (its size and place would be overridden before).
    storedGeometry_ = QByteArray::fromBase64(QByteArray::fromStdString(state.WindowGeometry));

    // Panes.
    const QList<int> left = splitterLeft_->sizes();
    splitterLeft_->setSizes(
        {state.TreeWidth, std::max(1, left.value(0) + left.value(1) - state.TreeWidth)});
    const QList<int> top = splitterTop_->sizes();
    splitterTop_->setSizes(
        {state.ListHeight, std::max(1, top.value(0) + top.value(1) - state.ListHeight)});
    for (QAction* style : actions_->StyleGroup()->actions())
        if (style->data().toInt() == state.MainStyle) {
            style->setChecked(true);
            ApplyInterfaceStyle(state.MainStyle);
        }
    if (global_.BrowserState != 0)
        addressLine_->setText(Q(state.AddressText));

    // List columns and sort.
    newsPane_->SetColumnWidths(state.ColumnWidths);
    newsPane_->Model().SetSortColumn(state.SortColumn);
    newsPane_->Model().SetSortDescending(state.SortDescending);

    // The filter comes back before the stored node's news are loaded through it.
    list.Filter().TimeIndex = state.FilterTime;
    list.Filter().StateIndex = state.FilterLabel;
    list.Filter().Title = state.FilterWords;
    list.Filter().TitleHistory = state.FilterHistory;
    if (list.Filter().TitleHistory.size() > static_cast<std::size_t>(kHistoryLimit))
        list.Filter().TitleHistory.resize(kHistoryLimit);
    newsPane_->ShowFilterInBoxes();

    if (global_.SaveDesktop) {
        RestoreExpandedNodes(tree_, ReadExpandedNodes(global_.HomeFolder));
        if (state.TreeItemID != -1) {
            TTreeNode* node = FindDesktopNode(tree_, state.TreeItemID, state.TreeItemIsChannel);
            tree_.Select(node);
            restoredSelection_ = node != nullptr;
            if (node)
                list.ShowNodeNews(node, true, true, true);
        }
        if (state.ListItemID != -1)
            list.SelectItemByID(state.ListItemID);
    }
    // Without a stored node (a first start, a desktop not kept) the node the tree selected
    // when it loaded lists its news too, rather than stand selected over an empty list that
    // clicking it again would not fill.
    if (!restoredSelection_ && tree_.Selected())
        list.ShowNodeNews(tree_.Selected(), true, true, true);

    // View switches and the panes they show.
    const struct {
        TAct action;
        bool on;
    } switches[] = {{TAct::ShowChannelTree, state.ShowChannelTree},
                    {TAct::ShowNewsList, state.ShowNewsList},
                    {TAct::StatusBar, state.ShowStatusBar},
                    {TAct::SearchBar, state.ShowSearchTool},
                    {TAct::FilterBar, state.ShowFilterTool}};
    for (const auto& item : switches) {
        const QSignalBlocker block(Act(item.action));
        Act(item.action)->setChecked(item.on);
    }
    treePanel_->setVisible(state.ShowChannelTree);
    listView_->setVisible(state.ShowNewsList);
    statusBar()->setVisible(state.ShowStatusBar);
    actions_->Bar(TBarId::Search)->setVisible(state.ShowSearchTool);
    actions_->Bar(TBarId::Filter)->setVisible(state.ShowFilterTool);
    if (global_.FullScreen) {
        const QSignalBlocker block(Act(TAct::FullScreen));
        Act(TAct::FullScreen)->setChecked(true);
    }
    if (status_->TreePanelWidth() < state.TreeWidth && state.ShowChannelTree)
        status_->SetTreePanelWidth(state.TreeWidth);

    // Local search panel: 1 collapsed to its caption bar, 2 open, otherwise hidden.
    {
        const QSignalBlocker block(Act(TAct::LocalSearch));
        if (state.LocalSearchState == 1 || state.LocalSearchState == 2) {
            Act(TAct::LocalSearch)->setChecked(true);
            panelLocalSearch_->setVisible(true);
            localSearch_->SetExpanded(state.LocalSearchState == 2);
        } else {
            Act(TAct::LocalSearch)->setChecked(false);
            panelLocalSearch_->setVisible(false);
        }
    }

    localSearch_->SetHistory(state.LocalSearchHistory, state.LocalSearchWords);

    // Web search box.
    {
        QComboBox* webSearch = actions_->WebSearchBox();
        const QSignalBlocker block(webSearch);
        webSearch->clear();
        for (const std::string& entry : state.WebSearchHistory)
            webSearch->addItem(Q(entry));
        webSearch->setEditText(Q(state.WebSearchWords));
    }
}

void TMainForm::StoreDesktop() {
    TDesktopState& state = newsPane_->Desktop;
    TNewsList& list = newsPane_->List();
    state.WindowGeometry = saveGeometry().toBase64().toStdString();
    state.TreeWidth = treePanel_->isHidden() ? state.TreeWidth : treePanel_->width();
    state.ListHeight = listView_->isHidden() ? state.ListHeight : listView_->height();
    for (QAction* style : actions_->StyleGroup()->actions())
        if (style->isChecked()) {
            state.MainStyle = style->data().toInt();
            break;
        }
    DeleteExpandedNodes(global_.HomeFolder);
    if (global_.SaveDesktop) {
        const TNewsListItem* selected = newsPane_->Model().Selected();
        state.ListItemID = selected ? selected->Data()->NewsID : -1;
        const TTreeNode* node = tree_.Selected();
        if (!tree_.Empty() && node && node->Data()) {
            state.TreeItemIsChannel =
                node->Data()->IsChannel || node->Data()->NodeKind == TNodeKind::Watch;
            state.TreeItemID = node->Data()->ID;
        } else {
            state.TreeItemID = -1;
        }
        WriteExpandedNodes(global_.HomeFolder, ExpandedNodeIDs(tree_));
    }
    state.ShowChannelTree = Act(TAct::ShowChannelTree)->isChecked();
    state.ShowNewsList = Act(TAct::ShowNewsList)->isChecked();
    state.ShowStatusBar = Act(TAct::StatusBar)->isChecked();
    state.ShowSearchTool = Act(TAct::SearchBar)->isChecked();
    state.ShowFilterTool = Act(TAct::FilterBar)->isChecked();
    const auto widths = newsPane_->ColumnWidths();
    for (int column = kTitleColumn; column < kNewsColumnCount; ++column)
        state.ColumnWidths[column] = widths[column];
    state.SortColumn = newsPane_->Model().SortColumn();
    state.SortDescending = newsPane_->Model().SortDescending();
    state.AddressText = S(addressLine_->text());
    if (!panelLocalSearch_->isVisibleTo(this) && !Act(TAct::LocalSearch)->isChecked())
        state.LocalSearchState = 0;
    else
        state.LocalSearchState = localSearch_->Expanded() ? 2 : 1;
    state.LocalSearchWords = localSearch_->Text();
    state.LocalSearchHistory = localSearch_->History();
    {
        const QComboBox* webSearch = actions_->WebSearchBox();
        state.WebSearchWords = S(webSearch->currentText());
        state.WebSearchHistory.clear();
        for (int i = 0; i < webSearch->count(); ++i)
            state.WebSearchHistory.push_back(S(webSearch->itemText(i)));
    }
    if (webSearch_)
        state.WebSite = std::max(0, webSearch_->CheckedTag());
    state.FilterTime = list.Filter().TimeIndex;
    state.FilterLabel = list.Filter().StateIndex;
    state.FilterWords = list.Filter().Title;
    state.FilterHistory = list.Filter().TitleHistory;
    WriteDesktopState(global_.SettingsFileName(), state, global_.SaveDesktop);
}

} // namespace tw
