// The update engine kept alive across many Update All runs, as the window keeps it: one store
// connection, one channel tree, one engine. bench/soak.sh drives it through standard input:
// each line "update" runs Update All on every feed channel and, once the engine is idle,
// prints "done stored=N failed=M processed=P"; end of input ends the program. The script
// reads the process's resident memory and open files between runs.
// Usage: update_soak_engine HOME_FOLDER
#include "app/dispatcher.h"
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/tree_update_host.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "platform/profile_file.h"
#include "rules/rule_set.h"
#include "store/data_module.h"

#include <algorithm>
#include <iostream>
#include <string>

using namespace tw;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: update_soak_engine HOME_FOLDER\n";
        return 2;
    }
    std::string home = argv[1];
    if (!home.ends_with('/'))
        home += '/';
    // The settings lend the downloads their time limit, as in tidewire-cli.
    CreateGlobal(home, TGlobal::Mode::Headless);
    TUpdateSettings settings;
    const ProfileFile file(home + TGlobal::kSettingsFileName);
    settings.autoCleanup = file.ReadBool("System", "autoCleanup", true);
    settings.maxPerHost = static_cast<int>(std::clamp<long long>(
        file.ReadInteger("System", "MaxPerHost", kDefaultMaxPerHost), 0, 64));

    TDataModule dm(home);
    TTreeSettings treeSettings;
    treeSettings.HomeFolder = home;
    treeSettings.UseCountsCache = false;
    LoopDispatcher loop;
    TChannelTree tree;
    LoadChannelTree(tree, dm, treeSettings, {.withCounts = true});
    TTreeUpdateHost host(tree, dm, treeSettings);
    TFetchStateStore fetchState(FetchStateFileName(home));
    host.fetchState = &fetchState;
    int stored = 0;
    int failed = 0;
    int processed = 0;
    host.onChannelProcessed = [&](const TChannelEntry&, const std::string& failure) {
        ++processed;
        failed += failure.empty() ? 0 : 1;
    };
    host.onChannelStoreFailed = [&](const TChannelEntry&, const std::string&) { ++failed; };
    host.onBatchStored = [&](TTreeNode*, int count) { stored += count; };

    TUpdateEngine engine(dm, host, loop, LoopPump(loop), &fetchState);
    engine.SetSettings(settings);
    engine.SetArrivalRulesSource([&dm] { return TRuleSet::LoadEnabled(dm.DB()); });
    bool idle = false;
    engine.SetIdleHandler([&idle] { idle = true; });
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "update")
            continue;
        stored = failed = processed = 0;
        idle = false;
        EnqueueUpdate(engine, nullptr, kUpdateNow);
        if (engine.Busy())
            loop.processUntil([&] { return idle; });
        loop.processPending();
        std::cout << "done stored=" << stored << " failed=" << failed
                  << " processed=" << processed << std::endl;
    }
    engine.Shutdown();
    return 0;
}
