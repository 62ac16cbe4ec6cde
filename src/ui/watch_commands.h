// The news watch and local search commands on the widget side: the watch menu and its
// enabling, the watch dialog for a new watch or a watch's properties, deleting a watch, running
// a keyword watch on a worker thread with its progress in the status bar (the window stays
// usable meanwhile; only Run Watch waits for the run to end), and carrying out a local search
// from the search panel: the results in the news list, or a saved-search watch. The work
// itself is in browse/watches.h and browse/local_search.h.
#pragma once

#include "browse/watches.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QMenu;
class QWidget;

namespace tw {

class TDataModule;
class TGlobal;
class TLocalSearchForm;
class TMainActions;
class TMainStatusBar;
class TNewWatchForm;
class TNewsList;

class TWatchCommands : public QObject {
    Q_OBJECT
public:
    TWatchCommands(QWidget& window, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                   TMainActions& actions, TMainStatusBar& status, TNewsList& list,
                   std::function<TTreeNode*()> contextNode);
    ~TWatchCommands() override;

    // Enables the watch menu's entries for the context node.
    void RefreshMenu();
    // Opens the watch menu at `globalPos` for the context node.
    void PopupMenu(const QPoint& globalPos);

    void NewWatch();
    void WatchProperties();
    void DeleteWatch();
    void RunWatch();
    bool Running() const { return worker_.joinable(); }

    // Brings the store's text index (see browse/local_search.h) in line with the setting on a
    // background thread with its own connection: wanted, it is made (or its interrupted making
    // goes on) in small batches with pauses between them, so the update engine's writes get
    // their turn; not wanted, an index there is removed. Nothing when it already fits.
    void KeepTextIndex(bool wanted);

    // The search panel's search with its trimmed text and the search settings.
    void RunLocalSearch(const std::string& text);
    void ShowSearchOptions();

    // Tests answer the dialogs instead of a user.
    std::function<void(TNewWatchForm&)> watchFormHook;
    std::function<void(TLocalSearchForm&)> searchFormHook;

signals:
    // A run ended (also after a failure or when nothing was run).
    void watchRunFinished();

private:
    TTreeNode* Node() const;
    void ShowWatchForm(TTreeNode* node);
    void FinishRun(std::uint64_t ref, bool ok, const TWatchRunResult& result,
                   const std::string& error);

    QWidget& window_;
    TDataModule& dm_;
    TGlobal& global_;
    TChannelTree& tree_;
    TMainActions& actions_;
    TMainStatusBar& status_;
    TNewsList& list_;
    std::function<TTreeNode*()> contextNode_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::thread indexWorker_;
    std::atomic<bool> stopIndex_{false};
};

} // namespace tw
