// The watch menu's commands and the local search.
#include "watch_commands.h"

#include "app/global.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "browse/local_search.h"
#include "browse/news_list.h"
#include "local_search_form.h"
#include "main_actions.h"
#include "main_status_bar.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "watch_form.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

// Parented to the window, so Qt deletes it with the window. Marks the five watch actions as built
// and enables only the two new-watch entries now. RefreshMenu sets the other three each time the
// watch popup is about to show.
TWatchCommands::TWatchCommands(QWidget& window, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                               TMainActions& actions, TMainStatusBar& status, TNewsList& list,
                               std::function<TTreeNode*()> contextNode)
    : QObject(&window), window_(window), dm_(dm), global_(global), tree_(tree), actions_(actions),
      status_(status), list_(list), contextNode_(std::move(contextNode)) {
    for (TAct id :
         {TAct::NewWatch, TAct::WatchNew, TAct::WatchDelete, TAct::WatchRun, TAct::WatchProperties})
        actions_.MarkBuilt(id);
    // Both of these only open the new-watch dialog and need no context node, so they can be
    // enabled before any node is known.
    actions_.SetEnabled(TAct::NewWatch, true);
    actions_.SetEnabled(TAct::WatchNew, true);
    connect(actions_.Get(TAct::NewWatch), &QAction::triggered, this, &TWatchCommands::NewWatch);
    connect(actions_.Get(TAct::WatchNew), &QAction::triggered, this, &TWatchCommands::NewWatch);
    connect(actions_.Get(TAct::WatchDelete), &QAction::triggered, this,
            &TWatchCommands::DeleteWatch);
    connect(actions_.Get(TAct::WatchRun), &QAction::triggered, this, &TWatchCommands::RunWatch);
    connect(actions_.Get(TAct::WatchProperties), &QAction::triggered, this,
            &TWatchCommands::WatchProperties);
    connect(actions_.Menu(TMenuId::WatchPopup), &QMenu::aboutToShow, this,
            &TWatchCommands::RefreshMenu);
}

// Both flags are raised before the joins. cancel_ is read by the run's cancelled hook, and
// stopIndex_ by the index worker's pauses and progress callback. Each thread is therefore asked to
// end before the join waits for it.
TWatchCommands::~TWatchCommands() {
    cancel_ = true;
    stopIndex_ = true;
    if (worker_.joinable())
        worker_.join();
    if (indexWorker_.joinable())
        indexWorker_.join();
}

// Only one index job exists at a time, so an earlier one is stopped and joined first. The state
// check and the clone use the caller's connection. The cloned connection is moved into the thread,
// which owns it until the thread returns.
void TWatchCommands::KeepTextIndex(bool wanted) {
    if (indexWorker_.joinable()) {
        // An earlier job stops after its current batch.
        stopIndex_ = true;
        indexWorker_.join();
    }
    std::unique_ptr<TliteDB> db;
    try {
        const TTextIndexState state = NewsTextIndexState(dm_.DB());
        // Wanted with state Ready, or not wanted with state Missing, means the index already fits
        // and nothing starts. Any other combination starts the thread.
        if (wanted ? state == TTextIndexState::Ready : state == TTextIndexState::Missing)
            return;
        db = dm_.DB().Clone();
    } catch (const std::exception&) {
        LogDroppedError("local search", "the text index was left as it is");
        return;
    }
    // Cleared only after the old worker has been joined, so the flag that stopped it cannot also
    // stop the new job.
    stopIndex_ = false;
    indexWorker_ = std::thread([this, wanted, db = std::move(db)] {
        if (!wanted) {
            try {
                DropNewsTextIndex(*db);
            } catch (const std::exception&) {
                LogDroppedError("local search", "the text index was not removed");
            }
            return;
        }
        // Low priority: the window and the update engine come first.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        using namespace std::chrono_literals;
        // Waits in short steps so closing the window never waits long for this thread.
        const auto pause = [this](std::chrono::milliseconds length) {
            // For example, pause(50ms) sleeps at most five 10 ms steps and returns at the next
            // step once stopIndex_ is raised.
            for (auto waited = 0ms; waited < length && !stopIndex_; waited += 10ms)
                std::this_thread::sleep_for(10ms);
        };
        // failures is never reset, so it counts every failed attempt of this job, and the 21st one
        // ends it. A normal return from BuildNewsTextIndex, finished or stopped through the
        // callback, breaks out of the loop.
        for (int failures = 0; !stopIndex_;) {
            try {
                // A pause after every batch leaves the store to the update engine between them.
                BuildNewsTextIndex(*db, [&](const TTextIndexProgress&) {
                    pause(50ms);
                    // The callback's answer is whether to go on: it turns false once stopIndex_ is
                    // raised.
                    return !stopIndex_.load();
                });
                break;
            } catch (const std::exception&) {
                // The store was busy: the progress made stays; try again a little later.
                if (++failures > 20) {
                    LogDroppedError("local search", "the text index's making stopped");
                    break;
                }
                pause(1000ms);
            }
        }
    });
}

// The callback's node wins when the callback is set and returns one. Otherwise the tree's
// selection is used, which can also be nullptr.
TTreeNode* TWatchCommands::Node() const {
    TTreeNode* node = contextNode_ ? contextNode_() : nullptr;
    return node ? node : tree_.Selected();
}

void TWatchCommands::RefreshMenu() {
    const TTreeNode* node = Node();
    const TNodeInfo* info = node ? node->Data() : nullptr;
    const bool watch = info && info->NodeKind == TNodeKind::Watch;
    // A keyword watch is a watch node with an empty Link. Only those can be run or edited here,
    // while any watch can be deleted.
    const bool keywordWatch = watch && info->Link.empty();
    actions_.SetEnabled(TAct::WatchNew, true);
    actions_.SetEnabled(TAct::WatchDelete, watch);
    // Running() stays true from the start of a run until FinishRun joins worker_, so Run stays off
    // while a run is going.
    actions_.SetEnabled(TAct::WatchRun, keywordWatch && !Running());
    actions_.SetEnabled(TAct::WatchProperties, keywordWatch);
    // The menu opens only for the Watches folder and watches, whose news are not marked
    // from here.
    actions_.SetEnabled(TAct::MarkAllRead, false);
    actions_.SetEnabled(TAct::MarkAllUnread, false);
}

void TWatchCommands::PopupMenu(const QPoint& globalPos) {
    actions_.Menu(TMenuId::WatchPopup)->popup(globalPos);
}

// The modal dialog lives on the stack and is destroyed when this returns. A set watchFormHook
// takes the place of exec() so tests can answer it.
void TWatchCommands::ShowWatchForm(TTreeNode* node) {
    TNewWatchForm form(&window_, dm_, TreeSettingsOf(global_), tree_);
    form.LoadWatch(node);
    if (watchFormHook)
        watchFormHook(form);
    else
        form.exec();
}

void TWatchCommands::NewWatch() {
    ShowWatchForm(nullptr);
}

// The keyword-watch test is repeated here because the action can fire without a fresh RefreshMenu.
void TWatchCommands::WatchProperties() {
    TTreeNode* node = Node();
    if (!node || !node->Data() || node->Data()->NodeKind != TNodeKind::Watch ||
        !node->Data()->Link.empty())
        return;
    ShowWatchForm(node);
}

void TWatchCommands::DeleteWatch() {
    TTreeNode* node = Node();
    if (!node || !node->Data() || node->Data()->NodeKind != TNodeKind::Watch)
        return;
    DeleteWatchNode(dm_, tree_, node);
}

// Everything the thread needs is copied out of the node first, so the worker never touches the
// tree. FinishRun looks the node up again by ref.
void TWatchCommands::RunWatch() {
    TTreeNode* node = Node();
    if (!node || !node->Data() || node->Data()->NodeKind != TNodeKind::Watch ||
        !node->Data()->Link.empty() || Running())
        return;
    const std::int64_t key = node->Data()->ID;
    const TDateTime since = node->Data()->DownTime;
    const std::uint64_t ref = node->Ref();
    std::unique_ptr<TliteDB> db;
    try {
        db = dm_.DB().Clone();
    } catch (const std::exception& error) {
        ShowInfo(error.what());
        return;
    }
    // Progress shows at once with a maximum of 1 until the begin hook reports the real maximum.
    status_.ShowWatchProgress(1);
    actions_.SetEnabled(TAct::WatchRun, false);
    cancel_ = false;
    // The run reads and writes on its own connection, so the window never waits for it; the
    // progress and the result come back as queued calls.
    worker_ = std::thread([this, db = std::move(db), key, since, ref]() mutable {
        TWatchRunHooks hooks;
        hooks.begin = [this](int maximum) {
            // The hooks run on the worker thread. Each one posts a queued call to this object's
            // thread, so the status bar is only touched there.
            QMetaObject::invokeMethod(
                this, [this, maximum] { status_.ShowWatchProgress(maximum); },
                Qt::QueuedConnection);
        };
        hooks.advance = [this](int steps) {
            QMetaObject::invokeMethod(
                this, [this, steps] { status_.AdvanceWatchProgress(steps); }, Qt::QueuedConnection);
        };
        hooks.cancelled = [this] { return cancel_.load(); };
        TWatchRunResult result;
        bool ok = false;
        std::string error;
        try {
            result = RunKeywordWatch(*db, key, since, hooks);
            ok = true;
        } catch (const SilentAbort&) {
            // Cancelled because the window closes: nothing was written.
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "the watch run failed";
        }
        db.reset();
        // result and error are captured by value, since the worker's locals end with the thread.
        QMetaObject::invokeMethod(
            this, [this, ref, ok, result, error] { FinishRun(ref, ok, result, error); },
            Qt::QueuedConnection);
    });
}

// Runs on the object's thread through the queued call posted as the worker's last step, so the
// join waits only for the thread to return. A failed or empty run still hides the progress,
// refreshes the menu and emits the signal.
void TWatchCommands::FinishRun(std::uint64_t ref, bool ok, const TWatchRunResult& result,
                               const std::string& error) {
    if (worker_.joinable())
        worker_.join();
    status_.HideWatchProgress();
    if (ok && result.ran) {
        // The node may have gone while the run went on; then only the store changed.
        if (TTreeNode* node = tree_.FindByRef(ref)) {
            ApplyWatchRunCounts(tree_, node, result);
            if (node == tree_.Selected())
                list_.ShowNodeNews(node, true, true);
        }
    }
    // Called after the join, when Running() is false again, so Run can be re-enabled for a keyword
    // watch.
    RefreshMenu();
    if (!error.empty())
        ShowInfo(error);
    emit watchRunFinished();
}

// Needs at least one of the title, description or author places; with none it clears the status
// and warns. With CreateWatch set, the search is stored as a saved-search watch node and the
// selected node's news are shown. Otherwise the text index condition loads the results straight
// into the news list and the count is reported.
void TWatchCommands::RunLocalSearch(const std::string& text) {
    status_.SetStatusText(Lang("Message", "T2031", "Searching..."));
    const TSearchOptions options = SearchOptionsOf(global_);
    if (!options.inTitle && !options.inDescription && !options.inAuthor) {
        status_.SetStatusText({});
        ShowInfo(S(Lang("fNewsSearch", "T1000", "Please choise \"Keyword location\"!")));
        return;
    }
    if (global_.CreateWatch) {
        AddWatchNode(dm_, TreeSettingsOf(global_), tree_, text,
                     BuildSavedSearchCondition(text, options), -1);
        if (TTreeNode* selected = tree_.Selected())
            list_.ShowNodeNews(selected, true, true);
    } else if (list_.LoadNewsList(nullptr, IndexedSearchCondition(dm_.DB(), text, options),
                                  {.query = true, .includeHidden = true, .render = true})) {
        // For example, 3 rows turns "%d" into "3", giving "Search is complete. found [3] news
        // items!".
        const int found = list_.Model().Count();
        if (found == 0)
            ShowInfo(S(Lang("Message", "T2032", "Search is complete. No news items found!")));
        else
            ShowInfo(ReplaceAll(
                S(Lang("Message", "T2033", "Search is complete. found [%d] news items!")), "%d",
                std::to_string(found)));
    }
    // Also reached when LoadNewsList returns false, in which case no count message is shown.
    status_.SetStatusText({});
}

void TWatchCommands::ShowSearchOptions() {
    TLocalSearchForm form(&window_, global_);
    if (searchFormHook)
        searchFormHook(form);
    else
        form.exec();
}

} // namespace tw
