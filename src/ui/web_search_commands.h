// The search toolbar's web search: the engine menu (ppSearch, one radio group across its
// submenus), the phrase box's history, and the search itself: the checked engine's result
// page in a browser tab, or with feed output the engine's result feed as a channel below the
// "Web Search" group, made once and fetched at once. The address box's search of a phrase
// that is not an address comes here as well.
//
// Not for what makes addresses or channels: the engines, the encoding of the phrase and the
// channel operation are core (reader/web_search.h).
#pragma once

#include "pane_hosts.h"
#include "reader/web_search.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace tw {

class TBrowserPane;
class TDataModule;
class TGlobal;
class TMainActions;
class TUpdateCommands;

class TWebSearchCommands : public QObject {
    Q_OBJECT
public:
    // Builds the engine menu and connects the search toolbar of `actions` and the address
    // box of `browser`. A search with feed output makes its channel in the tree of `host`
    // and fetches it at once through `updates`.
    TWebSearchCommands(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                       TBrowserPane& browser, ISubscribeHost& host, TUpdateCommands& updates);

    // A search ran; the window shows the first phrase of the history once the current event
    // has been handled.
    std::function<void()> onSearched;

    QMenu* EngineMenu() const { return ppSearch_; }
    const std::vector<TEngine>& Engines() const { return engines_; }
    // The tag of the checked engine entry; -1 when none is checked.
    int CheckedTag() const;
    // Checks the entry with `tag` (at the top level or in a submenu); none when no entry has it.
    void CheckEngineTag(int tag);
    // The check entry with `tag`, nullptr when there is none.
    QAction* EntryByTag(int tag) const;

    // The search action: the history, then WebSearch.
    void SearchExecute();
    // Searches the phrase with the checked engine entry; nothing without one.
    void WebSearch(const QString& phrase);
    // The address box's search: opens the checked engine's result page; false when no engine
    // entry is checked.
    bool AddressSearch(const QString& phrase);
    // Puts the phrase first in the box's history (at most 60 entries).
    void AddToHistory(const QString& phrase);

    static constexpr int kHistoryLimit = 60;

private:
    void BuildEngineMenu();

    TDataModule& dm_;
    TGlobal& global_;
    TMainActions& actions_;
    TBrowserPane& browser_;
    ISubscribeHost& host_;
    TUpdateCommands& updates_;
    std::vector<TEngine> engines_;
    QMenu* ppSearch_ = nullptr;
    QActionGroup* radio_ = nullptr;
    // Set while a search runs, so that a second trigger from the same gesture is ignored.
    bool searching_ = false;
    // A search ran for the current input event (Enter raises two signals).
    bool searchedThisEvent_ = false;
};

} // namespace tw
