// The window's side of updating: it owns the update engine with its tree host and fetch
// state, carries out Update Channel, Update All, Stop Update and Stop All, runs the start
// timer and the auto update timer with its switch, and animates the tray while updates run.
// The rules of what is due and when are in the core (feeds/update_schedule.h).
#pragma once

#include "browse/new_items_notice.h"
#include "pane_hosts.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace tw {

class Dispatcher;
class TDataModule;
class TFetchStateStore;
class TGlobal;
class TMainActions;
class TDesktopNotifier;
class TTrayIcon;
class TTreeUpdateHost;
class TUpdateEngine;

class TUpdateCommands : public QObject {
    Q_OBJECT
public:
    TUpdateCommands(QObject& owner, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                    TMainActions& actions, IStatusLine& status, TTrayIcon& tray,
                    Dispatcher& dispatcher);
    // Stops the engine (as at closing) before its host goes.
    ~TUpdateCommands() override;

    TUpdateEngine& Engine() const { return *engine_; }
    // What the engine remembers of each channel's fetches (the channel properties show it).
    TFetchStateStore& FetchState() const { return *fetchState_; }
    QTimer* StartTimer() const { return startTimer_; }
    QTimer* AutoUpdateTimer() const { return autoUpdateTimer_; }

    // The selected node is shown with an empty list and its news arrived: reload the list.
    std::function<void(TTreeNode*)> onRefreshIfShownEmpty;
    // True while other background work (offline downloads, site icons) runs: Stop All
    // stays enabled for it.
    std::function<bool()> BackgroundBusy;

    // Sync accounts ride on the same commands: a node inside an account syncs its account
    // (true: the node was an account's), Update All, the start and the timer sync every
    // account, Stop All and Stop Update stop their syncs. Set by the window.
    std::function<bool(TTreeNode*)> syncAccountOf;
    std::function<bool(TTreeNode*)> stopAccountOf;
    std::function<void()> syncAccounts;
    std::function<void()> stopAccounts;

    void UpdateAll();
    // Fetches these channels now (new subscriptions and imports); folders give their channels.
    void UpdateNodes(const std::vector<TTreeNode*>& nodes);
    // The tree was loaded: failing channels get the reason and time of their last failure.
    void TreeLoaded();
    // The desktop notification of new items at the end of an update (ShowTrayTooltip): one
    // notice per update for the channels not switched off, none while a window of the reader
    // is active. Tests catch it here instead of the desktop.
    std::function<void(const TNewItemsNotice& notice)> onNotify;
    // Every end of an update (the engine fell idle), after the status line and the notice.
    std::function<void()> onUpdateEnded;
    // The notice was clicked: show this channel.
    std::function<void(std::int64_t channelId)> onNoticeClicked;
    TDesktopNotifier& Notifier() const { return *notifier_; }
    // Update Channel and Stop Update on `node` (a folder: its channels).
    void UpdateNode(TTreeNode* node);
    void StopNode(TTreeNode* node);
    void StopAll();
    // The channel goes first in the queue.
    void UpdateNodeNow(TTreeNode* node);
    // The channels that are due, as at start and on the timer.
    void UpdateDueChannels();

    // The first showing: the auto update timer starts as the settings say.
    void StartTimers(bool asBrowser);
    // Browser mode holds the auto update timer; the reader mode starts it again.
    void HoldAutoUpdate(bool hold);
    void SetAutoUpdate(bool on);
    // Closing for good: the timers stop and the engine writes what it holds.
    void Shutdown();

private:
    void StartTimerFired();
    // The engine has finished: the status bar tells how many channels failed, and new items
    // are announced.
    void UpdateEnded();
    void AnnounceUpdateEnd();
    // After a command that queued nothing, the "Start update..." text and the animation go.
    void ClearIfNothingQueued();
    void Notify(const TNewItemsNotice& notice);
    void AutoUpdateTimerFired();

    TDataModule& dm_;
    TGlobal& global_;
    TChannelTree& tree_;
    TMainActions& actions_;
    TTrayIcon& tray_;
    std::unique_ptr<TFetchStateStore> fetchState_;
    std::unique_ptr<TTreeUpdateHost> updateHost_;
    std::unique_ptr<TUpdateEngine> engine_;
    QTimer* startTimer_ = nullptr;
    QTimer* autoUpdateTimer_ = nullptr;
    IStatusLine& status_;
    // The channels that brought new items since the last end of an update.
    TNewItemsTally newItems_;
    TDesktopNotifier* notifier_ = nullptr;
};

} // namespace tw
