// tidewire-cli update [--all|--due]: runs the update engine headless with the same workers,
// SQL worker and retention as the window, until the queue and the batches are drained.
// --all (the default) fetches every feed channel, --due only those whose interval has
// passed (and whose server did not ask to wait). Channels whose feed is gone (410, or 404 for
// a week) are skipped and named; `channel set ID --resume` updates them again. On a terminal, standard error shows a
// progress bar; a summary line follows, with the failed channels and their addresses. A
// channel whose results the store refused (a full disk) failed too, and the run then ends
// with status 1.
// Channels with full text on then get the articles of their new items from their web pages
// (tidewire-extract, two pages at a time) before the run ends.
// Ctrl+C stops all updates cleanly: what was stored stays stored.
//
// The window's counts cache is invalidated, since the news counts changed behind it.
#include "app/dispatcher.h"
#include "app/global.h"
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "browse/tree_update_host.h"
#include "commands.h"
#include "enclosures/download_manager.h"
#include "enclosures/enclosure_queue.h"
#include "feeds/article_extract.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "rules/rule_set.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/channel_net.h"
#include "store/data_module.h"
#include "store/full_text.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace tw::cli {

namespace {

// Ctrl+C reaches the UI loop as a posted call: SIGINT is blocked while the engine runs
// (its threads inherit the mask) and one thread waits for it with sigwait.
class InterruptWatch {
public:
    InterruptWatch(LoopDispatcher& loop, bool& interrupted) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
        thread_ = std::thread([this, set, &loop, &interrupted] {
            int signal = 0;
            sigwait(&set, &signal);
            if (!leaving_)
                loop.post([&interrupted] { interrupted = true; });
        });
    }
    ~InterruptWatch() {
        leaving_ = true;
        pthread_kill(thread_.native_handle(), SIGINT);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    sigset_t previous_{};
    std::atomic<bool> leaving_{false};
    std::thread thread_;
};

// The settings the engine reads, from the settings file when there is one.
TUpdateSettings ReadUpdateSettings(const std::string& homeFolder) {
    TUpdateSettings settings;
    const ProfileFile file(homeFolder + TGlobal::kSettingsFileName);
    if (!file.Exists())
        return settings;
    settings.autoCleanup = file.ReadBool("System", "autoCleanup", true);
    settings.ApplyAllChannel = file.ReadBool("Channel", "ApplyAllChannel", true);
    settings.TTL = static_cast<int16_t>(file.ReadInteger("Channel", "TTL", 120));
    settings.maxPerHost = static_cast<int>(
        std::clamp<long long>(file.ReadInteger("System", "MaxPerHost", kDefaultMaxPerHost), 0, 64));
    return settings;
}

class ProgressBar {
public:
    explicit ProgressBar(int total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}
    void Show(int done, int newItems) {
        if (!terminal_)
            return;
        constexpr int kWidth = 30;
        const int filled = total_ > 0 ? std::min(kWidth, done * kWidth / total_) : kWidth;
        std::fprintf(stderr, "\r[%s%s] %d/%d channels, %d new items",
                     std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
                     done, total_, newItems);
        std::fflush(stderr);
        shown_ = true;
    }
    void Finish() {
        if (shown_)
            std::fputc('\n', stderr);
    }

private:
    int total_;
    bool terminal_;
    bool shown_ = false;
};

struct TFullTextRun {
    int tried = 0;
    int kept = 0;
    std::vector<std::string> missing; // "<address>: why"
};

// The articles of the new items of channels with full text on, at most two pages at a time
// off this thread; the loop goes on serving Ctrl+C, which stops them. Each article is stored
// as it arrives.
TFullTextRun FetchFullTexts(TDataModule& dm, const std::string& homeFolder,
                            std::int64_t highestBefore, LoopDispatcher& loop, bool& interrupted) {
    TFullTextRun run;
    const std::vector<TFullTextCandidate> items = FullTextCandidates(dm.DB(), highestBefore);
    if (items.empty())
        return run;
    run.tried = static_cast<int>(items.size());
    std::atomic<bool> stop{false};
    bool finished = false;
    TExtractOptions options;
    options.home = homeFolder;
    options.stop = &stop;
    std::thread worker([&] {
        ExtractArticles(items, options,
                        [&](const TFullTextCandidate& item, const TExtractOutcome& outcome) {
                            loop.post([&run, &dm, item, outcome] {
                                if (outcome.result == TExtractResult::Article &&
                                    StoreFullText(dm.DB(), item.newsId, outcome.article))
                                    ++run.kept;
                                else if (outcome.result != TExtractResult::Stopped)
                                    run.missing.push_back(OneLine(item.link) + ": " +
                                                          OneLine(outcome.message));
                            });
                        });
        loop.post([&finished] { finished = true; });
    });
    loop.processUntil([&] { return finished || interrupted; });
    if (!finished) {
        stop = true;
        loop.processUntil([&] { return finished; });
    }
    worker.join();
    return run;
}

} // namespace

int RunUpdate(const TCommandContext& context) {
    const TArguments arguments("update", context.arguments, {{"--all", false}, {"--due", false}});
    arguments.AllowPositionals(0);
    // The last of the two wins; neither means all.
    const bool dueOnly = arguments.LastOf({"--all", "--due"}) == "--due";
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store +
                            " (subscribe first: tidewire-cli add URL, or import FILE.opml)"};

    TDataModule dm(homeFolder);
    const TUpdateSettings settings = ReadUpdateSettings(homeFolder);
    TTreeSettings treeSettings;
    treeSettings.HomeFolder = homeFolder;
    treeSettings.UseCountsCache = false;
    treeSettings.ApplyAllChannel = settings.ApplyAllChannel;
    treeSettings.TTL = settings.TTL;

    LoopDispatcher loop;
    TChannelTree tree;
    LoadChannelTree(tree, dm, treeSettings, {.withCounts = true});
    TTreeUpdateHost host(tree, dm, treeSettings);
    TFetchStateStore fetchState(FetchStateFileName(homeFolder));
    // Failures keep their reason and time for the window and for list.
    host.fetchState = &fetchState;

    // How many channels this run will fetch, for the progress bar. Channels whose feed is
    // gone are skipped by the workers and named here.
    int total = 0;
    const TDateTime now = Now();
    std::unordered_set<std::int64_t> gone;
    try {
        gone = GoneChannels(dm.DB());
    } catch (const std::exception&) {
        // A store without the table has no gone channels.
    }
    std::vector<std::string> skipped;
    for (const std::string& ref : host.FeedChannelRefs()) {
        const std::optional<TChannelEntry> entry = host.FindEntry(ref);
        if (!entry || entry->Link.empty())
            continue;
        if (gone.contains(entry->ID)) {
            skipped.push_back(OneLine(entry->Title) + " <" + OneLine(entry->Link) + "> [" +
                              std::to_string(entry->ID) + "]");
            continue;
        }
        if (dueOnly && (!IsDue(*entry, settings, now) || fetchState.Postponed(entry->ID)))
            continue;
        ++total;
    }

    int processed = 0;
    int newItems = 0;
    std::vector<std::string> failures;
    ProgressBar progress(total);
    host.onChannelProcessed = [&](const TChannelEntry& entry, const std::string& failure) {
        ++processed;
        if (!failure.empty())
            failures.push_back(OneLine(entry.Title) + " <" + OneLine(entry.Link) +
                               ">: " + OneLine(failure));
        progress.Show(processed, newItems);
    };
    // The store refused a channel's results (a full disk): the channel failed, and so does
    // the run.
    std::string storeFailure;
    host.onChannelStoreFailed = [&](const TChannelEntry& entry, const std::string& failure) {
        failures.push_back(OneLine(entry.Title) + " <" + OneLine(entry.Link) + ">: " +
                           OneLine(failure));
        if (storeFailure.empty())
            storeFailure = failure;
    };
    // A rule's notice: there is no desktop here, so it is printed once the run ends.
    std::vector<std::string> notices;
    host.onRuleNotice = [&](TTreeNode* node, const std::string& rule, const std::string& title) {
        notices.push_back("notice (" + OneLine(rule) + "): " + OneLine(title) + " [" +
                          OneLine(node->Data()->Title) + "]");
    };
    host.onBatchStored = [&](TTreeNode*, int stored) {
        newItems += stored;
        progress.Show(processed, newItems);
    };

    // Items above this id are new; those of channels with full text on get their article.
    const std::int64_t highestBefore = HighestNewsId(dm.DB());
    bool interrupted = false;
    TFullTextRun fullText;
    {
        InterruptWatch watch(loop, interrupted);
        TUpdateEngine engine(dm, host, loop, LoopPump(loop), &fetchState);
        engine.SetSettings(settings);
        // The enabled rules act on arriving items as in the window.
        engine.SetArrivalRulesSource([&dm] { return TRuleSet::LoadEnabled(dm.DB()); });
        bool idle = false;
        engine.SetIdleHandler([&idle] { idle = true; });
        // The window's entry point for Update All.
        EnqueueUpdate(engine, nullptr, dueOnly ? kUpdateIfDue : kUpdateNow);
        if (engine.Busy())
            loop.processUntil([&] { return idle || interrupted; });
        if (interrupted)
            engine.StopAllUpdates();
        progress.Show(processed, newItems);
        engine.Shutdown();
        if (!interrupted)
            fullText = FetchFullTexts(dm, homeFolder, highestBefore, loop, interrupted);
    }
    progress.Finish();
    // New enclosures of channels that download them by themselves are queued for the reader,
    // which downloads them when it runs (a command-line update does not wait for them).
    int queuedEnclosures = 0;
    if (!interrupted) {
        try {
            TDownloadManagerOptions options;
            options.run = false;
            if (GlobalExists())
                options.baseFolder = Global().EnclosureDownloadFolder;
            TDownloadManager queue(dm.DB(), options);
            for (const TDownloadRequest& request : AutoDownloadRequests(dm.DB(), highestBefore)) {
                queue.Enqueue(request);
                ++queuedEnclosures;
            }
        } catch (const std::exception& error) {
            std::cerr << "tidewire-cli: update: enclosures not queued: " << OneLine(error.what())
                      << '\n';
        }
    }
    InvalidateTreeCounts(homeFolder);
    for (const std::string& notice : notices)
        std::cout << notice << '\n';

    std::cout << (interrupted ? "stopped: " : "") << "updated "
              << processed - static_cast<int>(failures.size()) << " channels, " << newItems
              << " new items, " << failures.size() << " failed\n";
    for (const std::string& failure : failures)
        std::cout << "failed: " << failure << '\n';
    for (const std::string& channel : skipped)
        std::cout << "skipped, the feed no longer exists: " << channel << '\n';
    if (fullText.tried > 0) {
        std::cout << "full text: " << fullText.kept << " of " << fullText.tried
                  << " articles kept\n";
        for (const std::string& line : fullText.missing)
            std::cout << "no full text: " << line << '\n';
    }
    if (queuedEnclosures > 0)
        std::cout << "queued " << queuedEnclosures << " enclosure downloads for the reader\n";
    if (interrupted)
        return 130;
    if (!storeFailure.empty()) {
        std::cerr << "tidewire-cli: update: " << OneLine(storeFailure)
                  << "; new items were not stored\n";
        return 1;
    }
    return 0;
}

} // namespace tw::cli
