// tidewire-cli cleanup [--older-than DAYS|--all] [--include-unread] [--include-labelled]
// [--compress] [--dry-run]: deletes stored news in bulk as the cleanup wizard does. Without
// an age it takes the wizard's first choice, one week; unread and labelled items stay unless
// included. A dry run only counts. The deletion is one transaction; --compress compacts the
// store afterwards and reports the bytes freed.
//
// The window's counts cache is invalidated, since the news counts changed behind it.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/news_cleanup.h"

#include <iostream>
#include <string>

namespace tw::cli {

int RunCleanup(const TCommandContext& context) {
    const TArguments arguments("cleanup", context.arguments,
                               {{"--older-than", true},
                                {"--all", false},
                                {"--include-unread", false},
                                {"--include-labelled", false},
                                {"--compress", false},
                                {"--dry-run", false}});
    arguments.AllowPositionals(0);
    TCleanupOptions options;
    options.olderThanDays = CleanupAgeDays(TCleanupAge::OneWeek);
    if (arguments.Has("--older-than") && arguments.Has("--all"))
        throw TCommandError{"cleanup: --older-than and --all exclude each other"};
    if (arguments.Has("--all"))
        options.olderThanDays = 0;
    if (const auto days = arguments.Value("--older-than")) {
        const auto number = WholeNumber(*days);
        if (!number || *number < 1 || *number > 36500)
            throw TCommandError{"cleanup: --older-than takes a number of days from 1 to 36500, "
                                "not \"" +
                                *days + "\""};
        options.olderThanDays = static_cast<int>(*number);
    }
    options.includeUnread = arguments.Has("--include-unread");
    options.includeLabelled = arguments.Has("--include-labelled");
    const bool dryRun = arguments.Has("--dry-run");
    const bool compress = arguments.Has("--compress");

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDataModule dm(homeFolder);
    if (dryRun) {
        std::cout << CountCleanupNews(dm.DB(), options) << " news items would be cleaned up\n";
        return 0;
    }
    const TCleanupResult result = RunNewsCleanup(dm.DB(), options);
    InvalidateTreeCounts(homeFolder);
    std::cout << result.deleted << " news items cleaned up, " << result.remaining
              << " news items left\n";
    if (compress) {
        const std::int64_t freed = CompactStore(dm.DB());
        std::cout << "data file compressed, " << freed << " bytes freed\n";
    }
    return 0;
}

} // namespace tw::cli
