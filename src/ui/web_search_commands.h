// The search toolbar's web search: the engine menu (ppSearch, one radio group across its
// submenus), the phrase box's history, and the search itself: the checked engine's result
// page in a browser tab, or with feed output the engine's result feed as a channel below the
// "Web Search" group, made once and fetched at once. The address box's search of a phrase
// that is not an address comes here as well.
//
// Not for what makes addresses or channels: the engines, the encoding of the phrase and the
// channel operation are core (reader/web_search.h).
#pragma once

#include "reader/web_search.h"

#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace tw {

class TDataModule;
class TGlobal;
class TMainForm;

class TWebSearchCommands : public QObject {
    Q_OBJECT
public:
    // Builds the engine menu and connects the search toolbar of `main`.
    TWebSearchCommands(TMainForm& main, TDataModule& dm, TGlobal& global);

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

    TMainForm& main_;
    TDataModule& dm_;
    TGlobal& global_;
    std::vector<TEngine> engines_;
    QMenu* ppSearch_ = nullptr;
    QActionGroup* radio_ = nullptr;
    // Set while a search runs, so that a second trigger from the same gesture is ignored.
    bool searching_ = false;
    // A search ran for the current input event (Enter raises two signals).
    bool searchedThisEvent_ = false;
};

} // namespace tw
