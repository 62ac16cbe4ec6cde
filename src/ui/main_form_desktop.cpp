// The main window's desktop between runs: RestoreDesktop applies what the settings file and
// "desktop.dsk" hold to the panes, switches, list columns and sort, filter bar, histories
// and selections; StoreDesktop writes them back when the window closes for good. The keys
// and the file format live in browse/desktop_state.h. Histories and texts of boxes that
// other parts of the window build later (the address box list, the local search box, the
// page style) pass through unchanged, so nothing stored is lost before those parts exist.
#include "app/global.h"
#include "browse/desktop_state.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "news_list_view.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace tw {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kBuiltTitleWidth = 320;
constexpr int kBuiltDateWidth = 130;
constexpr int kLocalSearchOpenHeight = 90;

} // namespace

void TMainForm::RestoreDesktop() {
    TDesktopState& state = newsPane_->Desktop;
    if (!ReadDesktopState(global_.SettingsFileName(), state, kBuiltTitleWidth, kBuiltDateWidth,
                          global_.SaveDesktop))
        return;
    TNewsList& list = newsPane_->List();

    // Panes.
    const QList<int> left = splitterLeft_->sizes();
    splitterLeft_->setSizes(
        {state.TreeWidth, std::max(1, left.value(0) + left.value(1) - state.TreeWidth)});
    const QList<int> top = splitterTop_->sizes();
    splitterTop_->setSizes(
        {state.ListHeight, std::max(1, top.value(0) + top.value(1) - state.ListHeight)});
    for (QAction* style : styleGroup_->actions())
        if (style->data().toInt() == state.MainStyle) {
            style->setChecked(true);
            ApplyInterfaceStyle(state.MainStyle);
        }
    if (global_.BrowserState != 0 && edtURL_)
        edtURL_->setText(Q(state.AddressText));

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
                list.ShowNodeNews(node, true, true);
        }
        if (state.ListItemID != -1)
            newsPane_->Model().Select(
                newsPane_->Model().IndexOf(list.FindListItemByID(state.ListItemID)));
    }

    // View switches and the panes they show.
    const struct {
        const char* action;
        bool on;
    } switches[] = {{"mmShowChannelTree", state.ShowChannelTree},
                    {"mmShowNewsList", state.ShowNewsList},
                    {"mmStatusBar", state.ShowStatusBar},
                    {"mmSearchTool", state.ShowSearchTool},
                    {"mmFilterTool", state.ShowFilterTool}};
    for (const auto& item : switches) {
        const QSignalBlocker block(Action(item.action));
        Action(item.action)->setChecked(item.on);
    }
    treePanel_->setVisible(state.ShowChannelTree);
    mListView->setVisible(state.ShowNewsList);
    statusBar()->setVisible(state.ShowStatusBar);
    Bar("SearchTool")->setVisible(state.ShowSearchTool);
    Bar("FilterTool")->setVisible(state.ShowFilterTool);
    if (global_.FullScreen) {
        const QSignalBlocker block(Action("acFullScreen"));
        Action("acFullScreen")->setChecked(true);
    }
    if (statusPanel0_->width() < state.TreeWidth && state.ShowChannelTree)
        statusPanel0_->setFixedWidth(state.TreeWidth);

    // Local search panel: 1 collapsed to its caption bar, 2 open, otherwise hidden.
    {
        const QSignalBlocker block(Action("mmLocalSearch"));
        if (state.LocalSearchState == 1 || state.LocalSearchState == 2) {
            Action("mmLocalSearch")->setChecked(true);
            panelLocalSearch_->setVisible(true);
            panelLocalSearch_->setFixedHeight(state.LocalSearchState == 2
                                                  ? kLocalSearchOpenHeight
                                                  : localSearchBar_->sizeHint().height());
        } else {
            Action("mmLocalSearch")->setChecked(false);
            panelLocalSearch_->setVisible(false);
        }
    }

    // Web search box.
    if (cmBwwwSearch_) {
        const QSignalBlocker block(cmBwwwSearch_);
        cmBwwwSearch_->clear();
        for (const std::string& entry : state.WebSearchHistory)
            cmBwwwSearch_->addItem(Q(entry));
        cmBwwwSearch_->setEditText(Q(state.WebSearchWords));
    }
}

void TMainForm::StoreDesktop() {
    TDesktopState& state = newsPane_->Desktop;
    TNewsList& list = newsPane_->List();
    state.TreeWidth = treePanel_->isHidden() ? state.TreeWidth : treePanel_->width();
    state.ListHeight = mListView->isHidden() ? state.ListHeight : mListView->height();
    for (QAction* style : styleGroup_->actions())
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
    state.ShowChannelTree = Action("mmShowChannelTree")->isChecked();
    state.ShowNewsList = Action("mmShowNewsList")->isChecked();
    state.ShowStatusBar = Action("mmStatusBar")->isChecked();
    state.ShowSearchTool = Action("mmSearchTool")->isChecked();
    state.ShowFilterTool = Action("mmFilterTool")->isChecked();
    const auto widths = newsPane_->ColumnWidths();
    for (int column = kTitleColumn; column < kNewsColumnCount; ++column)
        state.ColumnWidths[column] = widths[column];
    state.SortColumn = newsPane_->Model().SortColumn();
    state.SortDescending = newsPane_->Model().SortDescending();
    if (edtURL_)
        state.AddressText = edtURL_->text().toStdString();
    if (!panelLocalSearch_->isVisibleTo(this) && !Action("mmLocalSearch")->isChecked())
        state.LocalSearchState = 0;
    else
        state.LocalSearchState =
            panelLocalSearch_->height() <= localSearchBar_->sizeHint().height() ? 1 : 2;
    if (cmBwwwSearch_) {
        state.WebSearchWords = cmBwwwSearch_->currentText().toStdString();
        state.WebSearchHistory.clear();
        for (int i = 0; i < cmBwwwSearch_->count(); ++i)
            state.WebSearchHistory.push_back(cmBwwwSearch_->itemText(i).toStdString());
    }
    state.FilterTime = list.Filter().TimeIndex;
    state.FilterLabel = list.Filter().StateIndex;
    state.FilterWords = list.Filter().Title;
    state.FilterHistory = list.Filter().TitleHistory;
    WriteDesktopState(global_.SettingsFileName(), state, global_.SaveDesktop);
}

} // namespace tw
