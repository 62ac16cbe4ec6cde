// tidewire-cli websearch PHRASE [--engine NAME] [--feed]: prints the result page's address
// the window would open for PHRASE with the engine (the first one, Google, by default; the
// user's own engines from SearchEngines.ini count). With --feed it subscribes to the
// engine's result feed as a channel below the "Web Search" group, as the window's search
// with feed output does: a second search for the same phrase finds that channel again. The
// channel is fetched by the next update.
#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "commands.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "reader/web_search.h"
#include "store/data_module.h"

#include <iostream>

namespace tw::cli {

int RunWebSearch(const TCommandContext& context) {
    const TArguments arguments("websearch", context.arguments,
                               {{"--engine", true}, {"--feed", false}});
    arguments.AllowPositionals(1);
    if (arguments.Positionals().empty() || TrimBlanks(arguments.Positionals()[0]).empty())
        throw TCommandError{"websearch needs a phrase"};
    const std::string& phrase = arguments.Positionals()[0];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TGlobal global(homeFolder, TGlobal::Mode::Headless);
    std::vector<std::string> problems;
    const std::vector<TEngine> engines =
        LoadSearchEngines(homeFolder, global.IsSimplifiedChinese(), &problems);
    for (const std::string& problem : problems)
        std::cerr << "tidewire-cli: skipped search engine " << problem << '\n';
    int index = 0;
    const TEngine* engine = EngineByIndex(engines, 0);
    if (const auto name = arguments.Value("--engine")) {
        engine = EngineByName(engines, *name, &index);
        if (!engine) {
            std::string known;
            for (const TEngine& each : engines)
                known += (known.empty() ? "" : ", ") + each.EngineName;
            throw TCommandError{"no search engine named " + *name + " (known: " + known + ")"};
        }
    }
    if (!arguments.Has("--feed")) {
        std::cout << SearchPageAddress(*engine, phrase) << '\n';
        return 0;
    }
    if (!engine->RssOutput)
        throw TCommandError{"the search engine " + engine->EngineName +
                            " offers no result feed; leave out --feed to get its result page"};

    TDataModule dm(homeFolder);
    TTreeSettings settings = TreeSettingsOf(global);
    settings.UseCountsCache = false;
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {});
    const TSearchChannel channel =
        OpenSearchChannel(dm, settings, tree, *engine, index, phrase,
                          LangText("webSearch", "1001", "Web Search"), Now(), true);
    if (!channel.node)
        throw TCommandError{"cannot store the search channel for " + phrase};
    InvalidateTreeCounts(homeFolder);
    std::cout << (channel.created ? "added [" : "exists [") << channel.node->Data()->ID << "] "
              << channel.node->Data()->Title << " " << channel.node->Data()->Link << '\n';
    return 0;
}

} // namespace tw::cli
