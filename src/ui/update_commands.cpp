// Update commands and timers over the core update engine.
#include "update_commands.h"

#include "app/global.h"
#include "browse/channel_tree.h"
#include "browse/node_info.h"
#include "browse/tree_update_host.h"
#include "desktop_notification.h"
#include "feed_failure_text.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "feeds/update_schedule.h"
#include "main_actions.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/channel_notify.h"
#include "rules/rule_set.h"
#include "store/data_module.h"
#include "tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <unordered_set>

namespace tw {

namespace {
constexpr int kPumpLimitMs = 10000;
// The changes of channels updated within this time reach the tree in one call: short enough
// to look immediate, long enough that a thousand channels make a few dozen calls, not
// thousands.
constexpr int kUiEventDelayMs = 40;
// "Updating channel ..." repaints the status bar; a few times a second is all one can read.
constexpr int kProgressTextMs = 250;
// The changes of a busy gathering are applied in slices of about this length.
constexpr int kUiEventSliceMs = 8;
} // namespace

TUpdateCommands::TUpdateCommands(QObject& owner, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                                 TMainActions& actions, IStatusLine& status, TTrayIcon& tray,
                                 Dispatcher& dispatcher)
    : QObject(&owner), dm_(dm), global_(global), tree_(tree), actions_(actions), tray_(tray),
      status_(status) {
    notifier_ = new TDesktopNotifier(this);
    connect(notifier_, &TDesktopNotifier::activated, this, [this](std::int64_t channelId) {
        if (onNoticeClicked)
            onNoticeClicked(channelId);
    });
    fetchState_ = std::make_unique<TFetchStateStore>(FetchStateFileName(global_.HomeFolder));
    updateHost_ = std::make_unique<TTreeUpdateHost>(tree_, dm, TreeSettingsOf(global_));
    updateHost_->fetchState = fetchState_.get();
    updateHost_->onBatchStored = [this](TTreeNode* node, int stored) {
        if (stored > 0 && node && node->Data())
            newItems_.Add(node->Data()->ID, node->Data()->Title, stored);
    };
    updateHost_->onStatusText = [&status](const std::string& text) {
        status.SetStatusTextDeferred(Q(text));
    };
    updateHost_->onBalloon = [this](const std::string& title, const std::string& text) {
        // Where the desktop has a notification service, one notice at the end of the update
        // tells of every channel's new items instead of a balloon per channel.
        if (!onNotify && DesktopNotificationsAvailable())
            return;
        tray_.ShowBalloon(Q(title), Q(text));
    };
    // A rule's notice of an arriving item: on the desktop, else as a tray balloon.
    updateHost_->onRuleNotice = [this](TTreeNode* node, const std::string& rule,
                                       const std::string& title) {
        const std::int64_t channelId = node && node->Data() ? node->Data()->ID : 0;
        if (!notifier_->Notify(Q(rule), Q(title), channelId))
            tray_.ShowBalloon(Q(rule), Q(title));
    };
    updateHost_->onRefreshIfShownEmpty = [this](TTreeNode* node) {
        if (onRefreshIfShownEmpty)
            onRefreshIfShownEmpty(node);
    };
    updateHost_->onStopAllEnabled = [this](bool enabled) {
        actions_.Get(TAct::StopAll)->setEnabled(enabled || (BackgroundBusy && BackgroundBusy()));
    };
    updateHost_->onTrayAnimation = [this](bool on) { tray_.SetAnimation(on); };
    // The engine pumps once its worker threads have ended, so what `done` waits for has been
    // posted already and running the posted calls is enough. Bounded all the same, so that a
    // broken promise shows as a stale indicator rather than a frozen window.
    TMessagePump pump = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(kPumpLimitMs);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpLimitMs);
    };
    engine_ = std::make_unique<TUpdateEngine>(dm, *updateHost_, dispatcher, std::move(pump),
                                              fetchState_.get());
    engine_->SetSettings(UpdateSettingsOf(global_));
    engine_->SetUiPacing({.eventDelayMs = kUiEventDelayMs,
                          .progressTextMs = kProgressTextMs,
                          .sliceMs = kUiEventSliceMs});
    engine_->SetIdleHandler([this] { UpdateEnded(); });
    // The enabled rules act on arriving items, read again at the start of every run.
    engine_->SetArrivalRulesSource([&dm] { return TRuleSet::LoadEnabled(dm.DB()); });

    startTimer_ = new QTimer(this);
    startTimer_->setObjectName("StartTimer");
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(kStartTimerMs);
    connect(startTimer_, &QTimer::timeout, this, &TUpdateCommands::StartTimerFired);
    autoUpdateTimer_ = new QTimer(this);
    autoUpdateTimer_->setObjectName("AutoUpdateTimer");
    connect(autoUpdateTimer_, &QTimer::timeout, this, &TUpdateCommands::AutoUpdateTimerFired);
}

TUpdateCommands::~TUpdateCommands() {
    engine_->Shutdown();
    engine_.reset();
    updateHost_.reset();
}

void TUpdateCommands::UpdateAll() {
    updateHost_->SetStatusText(LangText("System", "T2003", "Start update..."));
    EnqueueUpdate(*engine_, nullptr, kUpdateNow);
    tray_.SetAnimation(true);
    ClearIfNothingQueued();
    // After the engine's texts, so the status line tells of the syncs when no channel is due.
    if (syncAccounts)
        syncAccounts();
}

void TUpdateCommands::UpdateNode(TTreeNode* node) {
    if (!node || (syncAccountOf && syncAccountOf(node)))
        return;
    updateHost_->SetStatusText(LangText("System", "T2003", "Start update..."));
    EnqueueUpdate(*engine_, node, kUpdateNow);
    tray_.SetAnimation(true);
    ClearIfNothingQueued();
}

void TUpdateCommands::UpdateNodes(const std::vector<TTreeNode*>& nodes) {
    bool any = false;
    for (TTreeNode* node : nodes) {
        if (!node || (syncAccountOf && syncAccountOf(node)))
            continue;
        EnqueueUpdate(*engine_, node, kUpdateNow);
        any = true;
    }
    if (!any)
        return;
    updateHost_->SetStatusText(LangText("System", "T2003", "Start update..."));
    tray_.SetAnimation(true);
    ClearIfNothingQueued();
}

void TUpdateCommands::TreeLoaded() {
    ApplyStoredFailures(tree_, *fetchState_);
}

void TUpdateCommands::ClearIfNothingQueued() {
    if (engine_->Busy())
        return;
    tray_.SetAnimation(false);
    updateHost_->SetStatusText({});
}

void TUpdateCommands::UpdateEnded() {
    AnnounceUpdateEnd();
    if (onUpdateEnded)
        onUpdateEnded();
}

void TUpdateCommands::AnnounceUpdateEnd() {
    // Only an end after channels were fetched changes what the status line says at rest; an
    // end after a few stored read marks leaves it.
    const int failed = updateHost_->TakeRunFailures();
    const std::string storeFailure = updateHost_->TakeRunStoreFailure();
    if (updateHost_->TakeRunProcessed() > 0 || !storeFailure.empty()) {
        // A refused write (a full disk) outweighs the count of failed downloads.
        updateHost_->idleStatusText = storeFailure.empty()
                                          ? S(UpdateFailuresStatusText(failed))
                                          : StoreFailureStatusText(storeFailure);
        updateHost_->SetStatusText({});
    }
    std::unordered_set<std::int64_t> quiet;
    if (!newItems_.Empty()) {
        try {
            quiet = QuietChannels(dm_.DB());
        } catch (const std::exception& error) {
            LogDroppedError("new items notice", error.what());
        }
    }
    const std::vector<TChannelNewItems> channels = newItems_.Take(quiet);
    if (!global_.ShowTrayTooltip)
        return;
    if (const auto notice = NewItemsNotice(channels))
        Notify(*notice);
}

void TUpdateCommands::Notify(const TNewItemsNotice& notice) {
    if (onNotify) {
        onNotify(notice);
        return;
    }
    // The reader is in front of the user: the list and the tree show what arrived.
    if (QApplication::activeWindow())
        return;
    if (notifier_->Notify(Q(notice.title), Q(notice.text), notice.channelId))
        return;
    // No notification service: the tray already told of each channel's new items in its
    // balloons.
}

void TUpdateCommands::StopNode(TTreeNode* node) {
    if (node && stopAccountOf && stopAccountOf(node))
        return;
    if (node)
        StopNodeUpdates(*engine_, node);
}

void TUpdateCommands::StopAll() {
    if (stopAccounts)
        stopAccounts();
    engine_->StopAllUpdates(true);
    tray_.SetAnimation(false);
    actions_.Get(TAct::StopAll)->setEnabled(false);
    updateHost_->SetStatusText({});
}

void TUpdateCommands::UpdateNodeNow(TTreeNode* node) {
    if (!node || !node->Data() || !node->Data()->IsChannel)
        return;
    // An account's channel gets its items from the account's sync.
    if (syncAccountOf && syncAccountOf(node))
        return;
    engine_->UpdateNodeNow(node->RefText());
    tray_.SetAnimation(true);
}

void TUpdateCommands::UpdateDueChannels() {
    EnqueueUpdate(*engine_, nullptr, kUpdateIfDue);
    tray_.SetAnimation(true);
}

void TUpdateCommands::StartTimers(bool asBrowser) {
    autoUpdateTimer_->setInterval(global_.StartRunUpdate ? kAutoUpdateIntervalMs
                                                         : kFirstAutoUpdateShortMs);
    autoUpdateTimer_->stop();
    if (global_.AutoUpdate && !asBrowser)
        autoUpdateTimer_->start();
}

void TUpdateCommands::HoldAutoUpdate(bool hold) {
    if (hold || !global_.AutoUpdate)
        autoUpdateTimer_->stop();
    else
        autoUpdateTimer_->start();
}

void TUpdateCommands::SetAutoUpdate(bool on) {
    if (on && !global_.AutoUpdate) {
        autoUpdateTimer_->setInterval(kAutoUpdateSwitchedOnMs);
        global_.AutoUpdate = true;
        autoUpdateTimer_->start();
    } else if (!on && global_.AutoUpdate) {
        global_.AutoUpdate = false;
        autoUpdateTimer_->stop();
    }
    actions_.Get(global_.AutoUpdate ? TAct::AutoUpdate : TAct::StopAutoUpdate)->setChecked(true);
}

void TUpdateCommands::Shutdown() {
    startTimer_->stop();
    autoUpdateTimer_->stop();
    engine_->Shutdown();
    tray_.SetAnimation(false);
}

void TUpdateCommands::StartTimerFired() {
    startTimer_->stop();
    // Accounts are brought in step at every start; the reader's own channels as the
    // settings say.
    if (!global_.AsIE && syncAccounts)
        syncAccounts();
    if (OnStartTimer(tree_.Empty(), global_.AsIE, global_.StartRunUpdate).enqueueDue)
        UpdateDueChannels();
}

void TUpdateCommands::AutoUpdateTimerFired() {
    TTimerState timer{autoUpdateTimer_->interval(), true};
    const TScheduleAction action = OnAutoUpdateTimer(timer);
    if (autoUpdateTimer_->interval() != timer.intervalMs)
        autoUpdateTimer_->setInterval(timer.intervalMs);
    if (action.enqueueDue) {
        UpdateDueChannels();
        if (syncAccounts)
            syncAccounts();
    }
}

} // namespace tw
