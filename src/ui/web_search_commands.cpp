// The web search of the search toolbar and the address box.
#include "web_search_commands.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "browser_pane.h"
#include "main_actions.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "update_commands.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace tw {

// Reuses the search button's menu when it has one, otherwise makes one owned by the window. The
// exclusive group allows at most one checked engine entry. The browser's WebSearch callback is set
// here, so address-box searches go through AddressSearch.
TWebSearchCommands::TWebSearchCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                                       TMainActions& actions, TBrowserPane& browser,
                                       ISubscribeHost& host, TUpdateCommands& updates)
    : QObject(&window), dm_(dm), global_(global), actions_(actions), browser_(browser), host_(host),
      updates_(updates) {
    ppSearch_ = actions_.WebSearchButton()->menu() ? actions_.WebSearchButton()->menu()
                                                   : new QMenu(&window);
    ppSearch_->setObjectName("ppSearch");
    radio_ = new QActionGroup(this);
    radio_->setExclusive(true);
    BuildEngineMenu();

    QAction* button = actions_.WebSearchButton();
    if (button->menu() != ppSearch_)
        button->setMenu(ppSearch_);
    // With MenuButtonPopup, clicking the tool button searches with the checked engine, and its
    // arrow opens the engine menu.
    if (auto* tool =
            qobject_cast<QToolButton*>(actions_.Bar(TBarId::Search)->widgetForAction(button)))
        tool->setPopupMode(QToolButton::MenuButtonPopup);
    connect(button, &QAction::triggered, this, [this] { SearchExecute(); });
    QComboBox* box = actions_.WebSearchBox();
    // Enter in the box, or a phrase chosen from its list. Enter on a phrase the list holds
    // raises both signals; the search runs once for the gesture.
    auto once = [this] {
        if (searchedThisEvent_)
            return;
        searchedThisEvent_ = true;
        // The zero-delay timer clears the flag once control is back in the event loop, after both
        // signals of the same key press were handled.
        QTimer::singleShot(0, this, [this] { searchedThisEvent_ = false; });
        SearchExecute();
    };
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, once);
    connect(box, &QComboBox::activated, this, once);
    actions_.Bar(TBarId::Search)->setEnabled(true);

    browser_.WebSearch = [this](const QString& phrase) { return AddressSearch(phrase); };
}

void TWebSearchCommands::BuildEngineMenu() {
    std::vector<std::string> problems;
    // Loading goes on despite problems: each one is only logged.
    engines_ = LoadSearchEngines(global_.HomeFolder, global_.IsSimplifiedChinese(), &problems);
    for (const std::string& problem : problems)
        LogDroppedError("search engines", problem);
    const auto entries = EngineMenuEntries(engines_, LangText("wSearch", "1010", "Output Html"),
                                           LangText("wSearch", "1011", "Output Rss"));
    // Engine names are the user's text: "&" is not a shortcut mark.
    auto menuText = [](const std::string& caption) {
        // For example, a caption "A&B" shows as "A&B" instead of "AB" with B underlined.
        return Q(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
    };
    auto addCheck = [this, menuText](QMenu* menu, const TEngineMenuEntry& entry) {
        QAction* action = menu->addAction(menuText(entry.caption));
        action->setCheckable(true);
        // This tag is what CheckedTag, EntryByTag and WebSearch work from.
        action->setData(entry.tag);
        action->setToolTip(Q(entry.caption));
        action->setStatusTip(Q(entry.caption));
        radio_->addAction(action);
        // A chosen engine searches the phrase at once.
        connect(action, &QAction::triggered, this, [this] { SearchExecute(); });
    };
    for (const TEngineMenuEntry& entry : entries) {
        if (!entry.submenu) {
            addCheck(ppSearch_, entry);
            continue;
        }
        QMenu* submenu = ppSearch_->addMenu(menuText(entry.caption));
        // Submenu actions are not added to radio_, so only leaf entries can be checked or found by
        // tag.
        submenu->menuAction()->setData(entry.tag);
        for (const TEngineMenuEntry& inner : entry.entries)
            addCheck(submenu, inner);
    }
}

QAction* TWebSearchCommands::EntryByTag(int tag) const {
    for (QAction* action : radio_->actions())
        if (action->data().toInt() == tag)
            return action;
    return nullptr;
}

// -1 means no entry is checked, which WebSearch and AddressSearch treat as no engine.
int TWebSearchCommands::CheckedTag() const {
    const QAction* checked = radio_->checkedAction();
    return checked ? checked->data().toInt() : -1;
}

// For a tag no entry has, the currently checked entry is unchecked instead.
void TWebSearchCommands::CheckEngineTag(int tag) {
    if (QAction* action = EntryByTag(tag))
        action->setChecked(true);
    else if (QAction* checked = radio_->checkedAction())
        checked->setChecked(false);
}

// Moves the phrase to the top. A case-insensitive match is removed first, then the phrase goes in
// at 0 and the list is cut to kHistoryLimit. Signals are blocked so these edits do not raise
// activated and start another search.
void TWebSearchCommands::AddToHistory(const QString& phrase) {
    QComboBox* box = actions_.WebSearchBox();
    const QSignalBlocker block(box);
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(phrase, Qt::CaseInsensitive) == 0) {
            box->removeItem(i);
            break;
        }
    box->insertItem(0, phrase);
    while (box->count() > kHistoryLimit)
        box->removeItem(box->count() - 1);
    box->setEditText(phrase);
}

// searching_ makes a search started while another is in progress do nothing. The flag is also
// reset before an exception is rethrown. A phrase of only whitespace does nothing.
void TWebSearchCommands::SearchExecute() {
    if (searching_)
        return;
    searching_ = true;
    try {
        const QString phrase = actions_.WebSearchBox()->currentText();
        if (!phrase.trimmed().isEmpty()) {
            AddToHistory(phrase);
            WebSearch(phrase);
            if (onSearched)
                onSearched();
        }
    } catch (...) {
        searching_ = false;
        throw;
    }
    searching_ = false;
}

// The page output, or an engine without RSS, opens the result page. The feed output opens or finds
// a search channel in the tree and selects it. A newly created channel is reported to the host and
// fetched at once. treeWasEmpty is read before the channel can be added.
void TWebSearchCommands::WebSearch(const QString& phrase) {
    const int tag = CheckedTag();
    if (tag < 0)
        return;
    const int index = EngineIndexOfTag(tag);
    const TEngine* engine = EngineByIndex(engines_, index);
    if (!engine)
        return;
    const std::string text = S(phrase);
    if (!FeedOutputTag(tag) || !engine->RssOutput) {
        browser_.OpenURL(Q(SearchPageAddress(*engine, text)), true, false);
        return;
    }
    TChannelTree& tree = host_.Tree();
    const bool treeWasEmpty = tree.Empty();
    const TSearchChannel channel =
        OpenSearchChannel(dm_, TreeSettingsOf(global_), tree, *engine, index, text,
                          LangText("webSearch", "1001", "Web Search"), Now(), false);
    if (!channel.node)
        return;
    host_.SelectAndShowNode(channel.node);
    if (!channel.created)
        return;
    host_.ChannelsAdded(treeWasEmpty);
    // Its first fetch starts at once instead of waiting for the timer.
    updates_.UpdateNodeNow(channel.node);
}

// Unlike AddToHistory, this compares case-sensitively, leaves a known phrase where it is and does
// not set the edit text. It returns false when no engine is checked.
bool TWebSearchCommands::AddressSearch(const QString& phrase) {
    // The address box opens pages: the engine of the checked entry gives its result page,
    // also when the entry chosen is its feed output.
    const int tag = CheckedTag();
    const TEngine* engine = tag < 0 ? nullptr : EngineByIndex(engines_, EngineIndexOfTag(tag));
    if (!engine)
        return false;
    QComboBox* box = actions_.WebSearchBox();
    bool known = false;
    for (int i = 0; i < box->count() && !known; ++i)
        known = box->itemText(i) == phrase;
    if (!known) {
        const QSignalBlocker block(box);
        box->insertItem(0, phrase);
        while (box->count() > kHistoryLimit)
            box->removeItem(box->count() - 1);
    }
    browser_.OpenURL(Q(SearchPageAddress(*engine, S(phrase))), true, false);
    return true;
}

} // namespace tw
