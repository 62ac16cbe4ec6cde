// The main window's news list: the list widget, filter bar, list menu and news commands
// wired to the core list.
#include "news_list_pane.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "external_browser.h"
#include "feeds/update_engine.h"
#include "main_actions.h"
#include "property_dialogs.h"
#include "qt_text.h"
#include "tree_images.h"
#include "wizard_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTimer>
#include <QToolBar>
#include <cmath>

namespace tw {
namespace {

// Items of the filter lists and the news list columns, translated with the window.
// The filter's indexes are fixed: time 0 today, 1-3 within 3, 7 and 15 days, 4 all; state
// 0 unread, 1 read, 2 labelled, 3 all.
constexpr std::pair<const char*, const char*> kFilterTimeTexts[] = {{"2000", "Today"},
                                                                    {"2001", "Within 3 days"},
                                                                    {"2002", "Within 7 days"},
                                                                    {"2003", "Within 15 days"},
                                                                    {"2004", "All"}};
// As with the time list, each pair is a key in the Filter section and its fallback text; Translate
// adds them to the box in this order, so a row's position is the StateIndex the filter stores.
constexpr std::pair<const char*, const char*> kFilterReadTexts[] = {
    {"3000", "Unread"}, {"3001", "Read"}, {"3002", "Labelled"}, {"3003", "All"}};
// Column captions in model column order, looked up in the NewsList section; TranslationKeys
// reports the same pairs.
constexpr std::pair<const char*, const char*> kNewsListColumns[] = {
    {"1000", "Title"}, {"1001", "Date"}, {"1002", "Author"}, {"1003", "Category"}};

// ArrangeColumns falls back on these widths when a column's shown or remembered width is 1 or
// less.
constexpr int kDefaultDateWidth = 130;
constexpr int kDefaultAuthorWidth = 100;
constexpr int kDefaultCategoryWidth = 120;
// The title column is never set narrower than this when less than it is left over; it then gets
// exactly this width.
constexpr int kMinimumTitleWidth = 320;

// One entry of the Label submenu: the action's object name, the mark char stored on the item, and
// the language section, key and fallback text of its caption.
struct LabelItem {
    const char* name;
    char mark;
    const char* section;
    const char* key;
    const char* text;
};
// Order matters: BuildListMenu and EnableListMenu treat entries 0-2 as checkable colour labels and
// entry 3 as the cancel command, and labelActions_ holds the actions at the same indexes.
constexpr LabelItem kLabelItems[] = {
    {"mmLabelRed", kRedMark, "Label", "1212", "Red"},
    {"mmLabelGreen", kGreenMark, "Label", "1210", "Green"},
    {"mmLabelBlue", kBlueMark, "Label", "1211", "Blue"},
    {"mpCancelLabel", kNoMark, "ListMenu", "1001", "Cancel label"},
};

} // namespace

// The tree is taken from the host once, here; the body then sets things up in order: the click
// timer and the core list before the view is wired, and the item model before
// ApplyDrawingSettings, which writes to it.
TNewsListPane::TNewsListPane(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                             IStatusLine& status, ITreeHost& host, TUpdateEngine& engine,
                             TNewsListView* view)
    : QObject(&window), window_(window), dm_(dm), tree_(host.Tree()), global_(global),
      actions_(actions), status_(status), host_(host), view_(view) {
    setObjectName("NewsListPane");
    // The single-click delay: a click opens the item once no double click followed.
    clickTimer_ = new QTimer(this);
    clickTimer_->setObjectName("TimerListView");
    clickTimer_->setSingleShot(true);
    // The delay is 60% of the platform's double-click interval, rounded; e.g. a 500 ms interval
    // gives 300 ms.
    clickTimer_->setInterval(static_cast<int>(
        std::lround(QGuiApplication::styleHints()->mouseDoubleClickInterval() * 0.6)));
    // The core list works on model_ and the tree; the callbacks set next route its status text,
    // selection refresh and worker results back to the window.
    list_ = std::make_unique<TNewsList>(dm_, tree_, model_, engine);
    model_.SetTextCompare(CompareListTexts);
    model_.SetTextRanks(RankListTexts);
    list_->SetStatusText = [this](const std::string& text) { status_.SetStatusText(Q(text)); };
    list_->PostSelectionRefresh = [this] { host_.ShowSelectedNodeLater(); };
    // Big lists are read on a worker; their rows arrive as a queued call on the pane.
    list_->PostToUi = [this](std::function<void()> call) {
        // The call is queued on this object, so it runs in the UI thread's event loop, and it is
        // dropped with the pending events if the pane is destroyed first.
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    // The Qt model wraps model_; though parented to the pane, the destructor deletes it
    // explicitly.
    itemModel_ = new TNewsListItemModel(model_, this);
    view_->SetItemModel(itemModel_);
    view_->SetClickTimer(clickTimer_);
    // The view asks per row whether it shows the item the core list last opened, by comparing item
    // pointers.
    view_->SetLastOpenedTest(
        [this](int row) { return model_.Item(row) == list_->LastOpenedItem(); });
    ApplyDrawingSettings();
    // BuildListMenu ends with Translate while the filter box pointers are still null, so that call
    // captions only the menu and the columns; the filter boxes get their translated items from a
    // later Translate.
    BuildListMenu();
    ConnectView();
    ConnectFilterBar();
    ConnectActions();
    // Sets Previous/Next news enabled for the list's starting state.
    UpdateStepActions();
}

TNewsListPane::~TNewsListPane() {
    // The list's records go before the widgets that show them.
    list_->ClearNewsList();
    list_.reset();
    // The Qt model observes model_, a member that goes before this object's children: it
    // must stop observing first.
    delete itemModel_;
    itemModel_ = nullptr;
}

// Only a yes answer runs the delete; node is passed on unchanged, null included.
void TNewsListPane::ClearNodeNews(TTreeNode* node) {
    if (AskYesNo(ClearNewsQuestion(node)))
        list_->Commands().ClearNodeNews(node);
}

// Copies the window's drawing options into the item model and the story-merging flag into the core
// list; it must run again after those options change.
void TNewsListPane::ApplyDrawingSettings() {
    TNewsListDrawing drawing;
    drawing.boldUnread = global_.NewsBold;
    drawing.useColor = global_.NewsUseColor;
    const auto color = static_cast<std::uint32_t>(global_.NewsColor);
    // NewsColor holds red in its low byte, green in the next and blue in the third; e.g. 0x0000FF
    // gives QColor(255, 0, 0).
    drawing.color = QColor(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
    itemModel_->SetDrawing(drawing);
    list_->MergeStories = global_.MergeStories;
}

void TNewsListPane::ConnectView() {
    // Runs once the click delay ran out without a double click; opening needs a selected tree node
    // with data.
    connect(view_, &TNewsListView::clickTimerFired, this, [this] {
        if (tree_.Selected() && tree_.Selected()->Data())
            list_->OpenSelectedItem(true);
    });
    connect(view_, &TNewsListView::openWebPage, this, &TNewsListPane::OpenItemWebPage);
    // The core list moves its selection by the step as given, then Previous/Next are re-enabled
    // for the new row.
    connect(view_, &TNewsListView::stepPressed, this, [this](int step) {
        list_->StepSelection(step);
        UpdateStepActions();
    });
    connect(view_, &TNewsListView::rowSelected, this, [this](int) { UpdateStepActions(); });
    connect(itemModel_, &TNewsListItemModel::coreSelectionChanged, this,
            [this](int) { UpdateStepActions(); });
    // The menu's enabled states are recomputed just before it opens, so they match the current
    // selection.
    connect(view_, &TNewsListView::menuRequested, this, [this](const QPoint& at) {
        EnableListMenu();
        ppmView_->popup(at);
    });
    // A star click flips that row's stored star whether or not the row is selected; a row without
    // an item is ignored, but the menu state is refreshed either way.
    connect(view_, &TNewsListView::starClicked, this, [this](int row) {
        if (TNewsListItem* item = model_.Item(row))
            list_->Commands().SetItemStar(item, !item->Data()->Starred);
        EnableListMenu();
    });
    connect(view_, &TNewsListView::headerClicked, this, [this](int column) {
        // The list is never sorted by its stars.
        if (column == kStarColumn)
            return;
        // Sorting changes the row order, so a reading pane, when one is plugged in, redraws the
        // channel page to match.
        model_.SortByColumn(column);
        if (list_->ReadingPane)
            list_->ReadingPane->ShowChannelPage(TPageStep::Redraw);
    });
    // Resizes caused while columns are being set are ignored through arranging_, so widths are not
    // recomputed in a loop.
    connect(view_, &TNewsListView::resized, this, [this] {
        if (!arranging_)
            ArrangeColumns(false);
    });
}

void TNewsListPane::OpenItemWebPage() {
    // Stops a pending single click so that it does not also open the item after this open.
    clickTimer_->stop();
    const TItemWebPage page = list_->OpenItemWebPage(global_.UseDownLoad);
    // Nothing opens for a refused link (its status message is shown instead), an empty address, or
    // while no OpenURL is installed.
    if (RefuseLink(page) || page.address.empty() || !OpenURL)
        return;
    const bool shiftOrCtrl =
        QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const int tabs = TabCount ? TabCount() : 0;
    // With fewer than 6 tabs TabbedBrowsing alone decides reuse; from 6 on, Shift or Ctrl must
    // also be held. E.g. 7 tabs, TabbedBrowsing on, no key held: reuse is false. Without TabCount
    // the count is 0.
    const bool reuse = tabs < 6 ? global_.TabbedBrowsing : global_.TabbedBrowsing && shiftOrCtrl;
    OpenURL(page.address, reuse, false);
}

// A page counts as refused exactly when refusedLink is non-empty; the status line then names that
// link.
bool TNewsListPane::RefuseLink(const TItemWebPage& page) {
    if (page.refusedLink.empty())
        return false;
    status_.SetStatusText(Q(RefusedLinkText(page.refusedLink)));
    return true;
}

// The boxes come from the actions object; each may be null, and every use below checks for that.
void TNewsListPane::ConnectFilterBar() {
    QToolBar* bar = actions_.Bar(TBarId::Filter);
    bar->setEnabled(true);
    filterTime_ = actions_.FilterTime();
    filterState_ = actions_.FilterState();
    filterTitle_ = actions_.FilterTitle();
    if (filterTime_)
        connect(filterTime_, &QComboBox::currentIndexChanged, this, [this](int index) {
            list_->Filter().TimeIndex = index;
            list_->NewFilter();
        });
    if (filterState_)
        connect(filterState_, &QComboBox::currentIndexChanged, this, [this](int index) {
            list_->Filter().StateIndex = index;
            list_->NewFilter();
        });
    if (filterTitle_) {
        filterTitle_->setInsertPolicy(QComboBox::NoInsert);
        filterTitle_->setMaxCount(kHistoryLimit);
        connect(filterTitle_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            // A text equal to the current filter title causes no reload.
            if (list_->Filter().Title == S(text))
                return;
            list_->Filter().Title = S(text);
            list_->NewFilter();
        });
        // The list closing and Enter in the box filter again.
        connect(filterTitle_, &QComboBox::activated, this, [this] { list_->NewFilter(); });
        // The edit's focus loss is caught in eventFilter, which files the typed text into the
        // history.
        if (QLineEdit* edit = filterTitle_->lineEdit()) {
            connect(edit, &QLineEdit::returnPressed, this, [this] { list_->NewFilter(); });
            edit->installEventFilter(this);
        }
    }
    // The core list calls this when it resets its filter, so the boxes show the reset values.
    list_->OnFilterReset = [this] { ShowFilterInBoxes(); };
    // The no-filter button is found by object name; without it nothing is connected.
    if (auto* unfilter = bar->findChild<QAction*>("btnUnFilter"))
        connect(unfilter, &QAction::triggered, this, [this] {
            list_->ResetFilterBar();
            list_->NewFilter();
        });
    ShowFilterInBoxes();
}

bool TNewsListPane::eventFilter(QObject* watched, QEvent* event) {
    // Only focus loss of the title edit is handled; every event still goes on to the base filter,
    // so none is swallowed.
    if (event->type() == QEvent::FocusOut && filterTitle_ && watched == filterTitle_->lineEdit())
        TitleBoxLeft();
    return QObject::eventFilter(watched, event);
}

// A non-empty title is added to the history, then the title box is refilled so its drop-down shows
// the new entry.
void TNewsListPane::TitleBoxLeft() {
    const std::string text = S(filterTitle_->currentText());
    if (text.empty())
        return;
    AddToHistory(list_->Filter().TitleHistory, text);
    ShowFilterInBoxes();
}

// Each box is set under a QSignalBlocker, so these changes neither write back into the filter nor
// reload the list.
void TNewsListPane::ShowFilterInBoxes() {
    const TNewsFilter& filter = list_->Filter();
    if (filterTime_) {
        const QSignalBlocker block(filterTime_);
        // An index past the box's items falls back to All; e.g. a stored TimeIndex of 7 in a box
        // of five items shows kFilterTimeAll.
        filterTime_->setCurrentIndex(filter.TimeIndex < filterTime_->count() ? filter.TimeIndex
                                                                             : kFilterTimeAll);
    }
    if (filterState_) {
        const QSignalBlocker block(filterState_);
        filterState_->setCurrentIndex(filter.StateIndex < filterState_->count() ? filter.StateIndex
                                                                                : kFilterStateAll);
    }
    if (filterTitle_) {
        const QSignalBlocker block(filterTitle_);
        // The title box is rebuilt from the history with no entry selected, then shows the current
        // filter title as its edit text.
        filterTitle_->clear();
        for (const std::string& entry : filter.TitleHistory)
            filterTitle_->addItem(Q(entry));
        filterTitle_->setCurrentIndex(-1);
        filterTitle_->setEditText(Q(filter.Title));
    }
}

void TNewsListPane::BuildListMenu() {
    // The menu is parented to the view; captions that depend on the language are set by the
    // Translate call at the end.
    ppmView_ = new QMenu(view_);
    ppmView_->setObjectName("ppmView");
    mpLabel_ = ppmView_->addMenu(QStringLiteral("Label"));
    mpLabel_->setObjectName("mpLabel");
    // Walks the four slots of labelActions_ with kLabelItems at the same index: the first three
    // become checkable colour labels, the fourth the cancel entry after a separator.
    for (std::size_t i = 0; i < labelActions_.size(); ++i) {
        const LabelItem& item = kLabelItems[i];
        if (i == 3)
            mpLabel_->addSeparator();
        QAction* action = mpLabel_->addAction(Q(item.text));
        action->setObjectName(item.name);
        if (i < 3) {
            action->setCheckable(true);
            action->setIcon(LabelImage(item.mark)); // as the label's tree node shows it
        }
        const char mark = item.mark;
        // Each entry captures its own mark char; the cancel entry passes kNoMark.
        connect(action, &QAction::triggered, this, [this, mark] {
            list_->Commands().SetItemLabel(mark);
            EnableListMenu();
        });
        labelActions_[i] = action;
    }
    // Read state of the selected item and the walk through the unread news, also by keys
    // while the list has the focus.
    auto listCommand = [this](const char* name, Qt::Key key, auto&& slot) {
        QAction* action = ppmView_->addAction(QString());
        action->setObjectName(name);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
        view_->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    mpMarkRead_ = listCommand("mpMarkRead", Qt::Key_R, [this] {
        list_->Commands().MarkSelectedItem(true);
        EnableListMenu();
    });
    mpMarkUnread_ = listCommand("mpMarkUnread", Qt::Key_U, [this] {
        list_->Commands().MarkSelectedItem(false);
        EnableListMenu();
    });
    // Next Unread and Star are reading keys of the whole window; the menu shows their keys.
    auto menuCommand = [this](const char* name, auto&& slot) {
        QAction* action = ppmView_->addAction(QString());
        action->setObjectName(name);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    mpNextUnread_ = menuCommand("mpNextUnread", [this] { NextUnread(); });
    mpStar_ = menuCommand("mpStar", [this] { ToggleStar(); });
    ppmView_->addSeparator();
    mpOpenNew_ = ppmView_->addAction(QStringLiteral("Show in &New Tab"));
    mpOpenNew_->setObjectName("mpOpenNew");
    // Like OpenItemWebPage, but always asks for a new tab with reuse set, whatever the tab count
    // or the keys held.
    connect(mpOpenNew_, &QAction::triggered, this, [this] {
        clickTimer_->stop();
        const TItemWebPage page = list_->OpenItemWebPage(global_.UseDownLoad);
        if (!RefuseLink(page) && !page.address.empty() && OpenURL)
            OpenURL(page.address, true, true);
    });
    mpOpenInIE_ = ppmView_->addAction(QStringLiteral("Open in &External Browser..."));
    mpOpenInIE_->setObjectName("mpOpenInIE");
    connect(mpOpenInIE_, &QAction::triggered, this, &TNewsListPane::OpenInExternalBrowser);
    mpCopyURL_ = ppmView_->addAction(QStringLiteral("Copy URL to Clipboard"));
    mpCopyURL_->setObjectName("mpCopyURL");
    // The stored link is copied as is, without the trimming and checks OpenInExternalBrowser
    // applies.
    connect(mpCopyURL_, &QAction::triggered, this, [this] {
        if (const TNewsListItem* selected = model_.Selected())
            QApplication::clipboard()->setText(Q(selected->Data()->ItemLink));
    });
    mpNewsBrief_ = ppmView_->addAction(QStringLiteral("Item &Information..."));
    mpNewsBrief_->setObjectName("mpNewsBrief");
    // The selected item's fields are gathered into a TNewsInformation for the dialog; without a
    // selection nothing opens.
    connect(mpNewsBrief_, &QAction::triggered, this, [this] {
        const TNewsListItem* selected = model_.Selected();
        if (!selected)
            return;
        TNewsInformation item;
        item.Title = selected->Title();
        item.Brief = selected->Description();
        item.Link = selected->Data()->ItemLink;
        item.Author = selected->Author();
        item.Category = selected->Category();
        item.Date = selected->DateText();
        NewsInformationExecute(&window_, item);
    });
    ppmView_->addSeparator();
    mpRefresh_ = ppmView_->addAction(QStringLiteral("Refresh"));
    mpRefresh_->setObjectName("mpRefresh");
    // Reloads with no node given; EnableListMenu enables this only while the tree's selected node
    // is a channel.
    connect(mpRefresh_, &QAction::triggered, this,
            [this] { list_->ShowNodeNews(nullptr, true, true); });
    mpClearNews_ = ppmView_->addAction(QStringLiteral("Clear News item"));
    mpClearNews_->setObjectName("mpClearNews");
    // Clears the node the list currently shows, which may differ from the tree's context node that
    // the Clear News command uses.
    connect(mpClearNews_, &QAction::triggered, this, [this] { ClearNodeNews(list_->ListNode()); });
    acDeleteNew_ = ppmView_->addAction(QStringLiteral("&Delete"));
    acDeleteNew_->setObjectName("acDeleteNew");
    acDeleteNew_->setShortcut(QKeySequence::Delete);
    acDeleteNew_->setShortcutContext(Qt::WidgetShortcut);
    view_->addAction(acDeleteNew_);
    // The Delete key skips the menu's opening, so the enabled state is recomputed first; the item
    // is hidden only when that leaves the command enabled.
    connect(acDeleteNew_, &QAction::triggered, this, [this] {
        EnableListMenu();
        if (acDeleteNew_->isEnabled())
            list_->Commands().HideNewsItem();
    });
    Translate();
}

// Can run again on a language change: menu captions are reset from LangText and the filter boxes
// are refilled with their selection kept.
void TNewsListPane::Translate() {
    mpLabel_->setTitle(Q(LangText("ListMenu", "1000", "Label")));
    for (std::size_t i = 0; i < labelActions_.size(); ++i)
        labelActions_[i]->setText(
            Q(LangText(kLabelItems[i].section, kLabelItems[i].key, kLabelItems[i].text)));
    mpOpenNew_->setText(Q(LangText("ListMenu", "1005", "Show in &New Tab")));
    mpOpenInIE_->setText(Q(LangText("ListMenu", "1006", "Open in &External Browser...")));
    mpCopyURL_->setText(Q(LangText("ListMenu", "1007", "Copy URL to Clipboard")));
    mpNewsBrief_->setText(Q(LangText("ListMenu", "1008", "Item &Information...")));
    mpRefresh_->setText(Q(LangText("ListMenu", "1002", "Refresh")));
    mpClearNews_->setText(Q(LangText("ListMenu", "1003", "Clear News Items")));
    acDeleteNew_->setText(Q(LangText("ListMenu", "1004", "&Delete")));
    mpMarkRead_->setText(Q(LangText("ListMenu", "2001", "Mark as &Read")));
    mpMarkUnread_->setText(Q(LangText("ListMenu", "2002", "Mark as &Unread")));
    mpNextUnread_->setText(Q(LangText("ListMenu", "2003", "&Next Unread")));
    UpdateStarText();
    // Lists whose items are translated keep their selected entry.
    auto fill = [](QComboBox* box, const auto& items) {
        if (!box)
            return;
        const QSignalBlocker block(box);
        // A box with no selection (-1) counts as index 0; after refilling, the index is clamped to
        // the last item, e.g. index 4 in a box now holding 3 items becomes 2.
        const int index = std::max(0, box->currentIndex());
        box->clear();
        for (auto [key, text] : items)
            box->addItem(Lang("Filter", key, text));
        box->setCurrentIndex(std::min(index, box->count() - 1));
    };
    fill(filterTime_, kFilterTimeTexts);
    fill(filterState_, kFilterReadTexts);
    QStringList columns;
    for (const auto& [key, text] : kNewsListColumns)
        columns << Lang("NewsList", key, text);
    itemModel_->SetColumnCaptions(columns);
    // The filter boxes show the filter again (their items were replaced).
    if (filterTime_)
        ShowFilterInBoxes();
}

// Lists the Filter items, the column captions and the ListMenu keys 2001-2005, each with its
// fallback text; the other ListMenu and Label captions that Translate uses are not included.
std::vector<TTranslatedTexts::TKey> TNewsListPane::TranslationKeys() {
    std::vector<TTranslatedTexts::TKey> keys;
    for (const auto& [key, text] : kFilterTimeTexts)
        keys.push_back({"Filter", key, text});
    for (const auto& [key, text] : kFilterReadTexts)
        keys.push_back({"Filter", key, text});
    for (const auto& [key, text] : kNewsListColumns)
        keys.push_back({"NewsList", key, text});
    keys.push_back({"ListMenu", "2001", "Mark as &Read"});
    keys.push_back({"ListMenu", "2002", "Mark as &Unread"});
    keys.push_back({"ListMenu", "2003", "&Next Unread"});
    keys.push_back({"ListMenu", "2004", "&Star"});
    keys.push_back({"ListMenu", "2005", "Un&star"});
    return keys;
}

void TNewsListPane::EnableListMenu() {
    const TNewsListItem* selected = model_.Selected();
    // Labels apply only to rows from news (kNewsSource); for other rows the check marks keep their
    // last state while the submenu is disabled.
    const bool newsRow = selected && selected->Data()->Source == kNewsSource;
    if (newsRow) {
        for (std::size_t i = 0; i < 3; ++i)
            labelActions_[i]->setChecked(selected->Data()->Mark == kLabelItems[i].mark);
        // Cancel label is enabled only while the item carries some label.
        labelActions_[3]->setEnabled(selected->Data()->Mark != kNoMark);
    }
    for (QAction* action : {mpOpenNew_, mpOpenInIE_, mpCopyURL_, mpNewsBrief_})
        action->setEnabled(selected != nullptr);
    mpLabel_->setEnabled(newsRow);
    mpLabel_->menuAction()->setEnabled(newsRow);
    UpdateStarText();
    const TTreeNode* listNode = list_->ListNode();
    // listKind stays empty when the list shows no node or a node without data, so every kind
    // comparison below is false then.
    const std::optional<TNodeKind> listKind =
        listNode && listNode->Data() ? std::optional(listNode->Data()->NodeKind) : std::nullopt;
    // Delete needs a selected row in a list shown for a favorites root, a favorites folder or a
    // channel; any other kind disables it.
    acDeleteNew_->setEnabled(selected && (listKind == TNodeKind::FavoriteRoot ||
                                          listKind == TNodeKind::FavoriteFolder ||
                                          listKind == TNodeKind::Channel));
    mpClearNews_->setEnabled(!model_.Empty() && listKind == TNodeKind::Channel);
    const TTreeNode* treeNode = tree_.Selected();
    // Refresh follows the tree's selection rather than the node the list shows.
    mpRefresh_->setEnabled(treeNode && treeNode->Data() && treeNode->Data()->IsChannel);
}

void TNewsListPane::UpdateStarText() {
    // The text follows the selected item; the command stays enabled, so that its key works
    // whatever the menu last showed (it does nothing on a favorites item).
    const TNewsListItem* selected = model_.Selected();
    // Only a starred row from news shows Unstar; no selection or a row from another source shows
    // Star.
    const bool starred =
        selected && selected->Data()->Source == kNewsSource && selected->Data()->Starred;
    mpStar_->setText(starred ? Q(LangText("ListMenu", "2005", "Un&star"))
                             : Q(LangText("ListMenu", "2004", "&Star")));
}

// Moving to another unread item changes the selection, so both the step commands and the menu
// state are refreshed.
void TNewsListPane::NextUnread() {
    list_->Commands().NextUnread();
    UpdateStepActions();
    EnableListMenu();
}

void TNewsListPane::PriorUnread() {
    list_->Commands().PriorUnread();
    UpdateStepActions();
    EnableListMenu();
}

void TNewsListPane::ToggleRead() {
    list_->Commands().ToggleSelectedRead();
    EnableListMenu();
}

void TNewsListPane::ToggleStar() {
    list_->Commands().ToggleSelectedStar();
    EnableListMenu();
}

void TNewsListPane::OpenInExternalBrowser() {
    // A feed's link goes to the desktop's browser only when it is a web or ftp address.
    const TNewsListItem* selected = model_.Selected();
    const std::string link = selected ? selected->Data()->ItemLink : std::string();
    // A missing or blank link does nothing; the check is made on the untrimmed link, but the
    // browser gets the trimmed one.
    if (TrimBlanks(link).empty())
        return;
    if (!IsOpenableFeedLink(link)) {
        // The refused-link message is shown through a page whose only field set is refusedLink.
        RefuseLink({{}, link});
        return;
    }
    tw::OpenInExternalBrowser(std::string(TrimBlanks(link)));
}

// Only puts the keys on the menu entries for display; see menuCommand in BuildListMenu.
void TNewsListPane::ShowReadingKeys(const QKeySequence& nextUnread, const QKeySequence& star) {
    mpNextUnread_->setShortcut(nextUnread);
    mpStar_->setShortcut(star);
}

// Copies the core list's Prior/Next availability into the window's actions; it must follow
// anything that moves the selection.
void TNewsListPane::UpdateStepActions() {
    actions_.Get(TAct::PriorNews)->setEnabled(list_->PriorNewsEnabled());
    actions_.Get(TAct::NextNews)->setEnabled(list_->NextNewsEnabled());
}

void TNewsListPane::ConnectActions() {
    // Each command is marked as built with the actions object, then connected to its slot here.
    auto take = [this](TAct id, auto&& slot) {
        actions_.MarkBuilt(id);
        connect(actions_.Get(id), &QAction::triggered, this, slot);
    };
    take(TAct::PriorNews, [this] {
        list_->PriorNews();
        UpdateStepActions();
    });
    take(TAct::NextNews, [this] {
        list_->NextNews();
        UpdateStepActions();
    });
    take(TAct::MarkAllRead, [this] {
        // Mark All works on the tree's context node, not on the listed node; without a context
        // node nothing happens.
        if (host_.ContextNode())
            list_->Commands().MarkAllNews(host_.ContextNode(), true);
    });
    take(TAct::MarkAllUnread, [this] {
        if (host_.ContextNode())
            list_->Commands().MarkAllNews(host_.ContextNode(), false);
    });
    // The context node is passed on even when it is null.
    take(TAct::ClearNews, [this] { ClearNodeNews(host_.ContextNode()); });
    take(TAct::CreateDefaultLabels,
         [this] { list_->Commands().CreateDefaultLabels(TreeSettingsOf(global_)); });
    actions_.Get(TAct::CreateDefaultLabels)->setEnabled(true);
    // Toggling any column switch rearranges the columns; SetColumnWidths blocks these signals
    // while it sets the switches.
    for (TAct id : {TAct::ColumnDate, TAct::ColumnAuthor, TAct::ColumnCategory})
        connect(actions_.Get(id), &QAction::toggled, this, [this] { ArrangeColumns(false); });
}

// Hidden columns report 0, which SetColumnWidths reads back as a switched-off column.
std::array<int, kNewsColumnCount> TNewsListPane::ColumnWidths() const {
    std::array<int, kNewsColumnCount> widths{};
    for (int column = 0; column < kNewsColumnCount; ++column)
        widths[column] = view_->isColumnHidden(column) ? 0 : view_->columnWidth(column);
    return widths;
}

void TNewsListPane::SetColumnWidths(const std::array<int, kNewsColumnCount>& widths) {
    // arranging_ keeps the view's resize handler and ArrangeColumns from reworking widths while
    // they are being set.
    arranging_ = true;
    view_->setColumnWidth(kImageColumn, 25);
    view_->setColumnWidth(kStarColumn, kStarColumnWidth);
    // The image and star columns always get fixed widths; from the title column on, a width of 0
    // or less hides the column, e.g. a date width of 0 hides the date column and unticks its
    // switch.
    for (int column = kTitleColumn; column < kNewsColumnCount; ++column) {
        view_->setColumnHidden(column, widths[column] <= 0);
        if (widths[column] > 0)
            view_->setColumnWidth(column, widths[column]);
    }
    const TAct switches[] = {TAct::ColumnDate, TAct::ColumnAuthor, TAct::ColumnCategory};
    // The switches are in date, author, category order, matched to the widths from kDateColumn on.
    for (int i = 0; i < 3; ++i) {
        QAction* action = actions_.Get(switches[i]);
        const QSignalBlocker block(action);
        action->setChecked(widths[kDateColumn + i] > 0);
    }
    arranging_ = false;
}

void TNewsListPane::ArrangeColumns(bool adjustForBold) {
    if (arranging_)
        return;
    arranging_ = true;
    // A shown column's width comes from the view, a hidden one's from hiddenWidths_; a width of 0
    // or 1 falls back to the default.
    auto current = [this](int column, int fallback) {
        const int width =
            view_->isColumnHidden(column) ? hiddenWidths_[column] : view_->columnWidth(column);
        return width > 1 ? width : fallback;
    };
    auto ticked = [this](TAct id) { return actions_.Get(id)->isChecked(); };
    int dateWidth = current(kDateColumn, kDefaultDateWidth);
    const int authorWidth = current(kAuthorColumn, kDefaultAuthorWidth);
    const int categoryWidth = current(kCategoryColumn, kDefaultCategoryWidth);
    int margin = 20;
    // With bold text the date column grows by 20 and the margin by 10; without bold it shrinks by
    // 20, so a bold on/off pair cancels out.
    if (adjustForBold) {
        if (global_.NewsBold) {
            dateWidth += 20;
            margin = 30;
        } else {
            dateWidth -= 20;
        }
    }
    const bool date = ticked(TAct::ColumnDate);
    const bool author = ticked(TAct::ColumnAuthor);
    const bool category = ticked(TAct::ColumnCategory);
    // E.g. all switches on with author 100, date 130 and category 120: used is 100 + 152 + 120 =
    // 372 plus kStarColumnWidth.
    const int used = (author ? authorWidth : 0) + (date ? dateWidth + 22 : 22) +
                     (category ? categoryWidth : 0) + kStarColumnWidth;
    const int listWidth = view_->viewport()->width();
    // When at least kMinimumTitleWidth is left, the title takes what is left less the margin and
    // 10, else exactly kMinimumTitleWidth; e.g. 900 left with margin 20 gives 870, while 300 left
    // gives 320.
    const int titleWidth = listWidth - used >= kMinimumTitleWidth ? listWidth - used - margin - 10
                                                                  : kMinimumTitleWidth;
    // Hiding a shown column first saves its width in hiddenWidths_, so switching it on again
    // restores that width through current.
    auto place = [this](int column, bool on, int width) {
        if (on) {
            view_->setColumnHidden(column, false);
            view_->setColumnWidth(column, width);
        } else {
            if (!view_->isColumnHidden(column))
                hiddenWidths_[column] = view_->columnWidth(column);
            view_->setColumnHidden(column, true);
        }
    };
    view_->setColumnWidth(kImageColumn, 25);
    view_->setColumnWidth(kStarColumn, kStarColumnWidth);
    place(kTitleColumn, true, titleWidth);
    place(kDateColumn, date, dateWidth);
    place(kAuthorColumn, author, authorWidth);
    place(kCategoryColumn, category, categoryWidth);
    arranging_ = false;
}

} // namespace tw
