// tidewire-cli list: the channel tree with its captions, one node a line, indented by depth;
// channels and watches end with their key in brackets, failing channels with how often
// their updates failed in a row and the last reason. list --news ID [--unread]: the items
// of one channel or watch, newest first, one a line: read flag, date, title.
//
// The counts are always taken from the store: the counts cache belongs to the window, and
// an update run from here may have changed the news since the window wrote it.
#include "arguments.h"
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "browse/tree_update_host.h"
#include "commands.h"
#include "feeds/fetch_state.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>
#include <string>

namespace tw::cli {

namespace {

void PrintTree(TDataModule& dm, const std::string& homeFolder) {
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {.withCounts = true});
    {
        const TFetchStateStore fetchState(FetchStateFileName(homeFolder));
        ApplyStoredFailures(tree, fetchState);
    }
    for (TTreeNode* node : tree.Items()) {
        std::cout << std::string(static_cast<size_t>(node->Level()) * 2, ' ')
                  << OneLine(node->Text());
        const TNodeInfo* info = node->Data();
        if (info && NodeKindRow(info->NodeKind) == TNodeRow::Channel)
            std::cout << " [" << info->ID << ']';
        // A channel whose last updates failed: how often in a row, and the last reason.
        if (info && info->IsChannel && info->ErrorCount > 0) {
            std::cout << " FAILING (" << info->ErrorCount << " failed update"
                      << (info->ErrorCount == 1 ? "" : "s");
            const std::string when = LocalTimeText(info->LastErrorTime);
            if (!when.empty())
                std::cout << ", last " << when;
            if (!info->LastError.empty())
                std::cout << ": " << OneLine(info->LastError);
            std::cout << ')';
        }
        std::cout << '\n';
    }
}

void PrintNews(TDataModule& dm, std::int64_t key, bool unreadOnly) {
    const auto news = ListChannelNews(dm.DB(), key, unreadOnly);
    if (!news)
        throw TCommandError{"no channel with the number " + std::to_string(key)};
    for (const TNewsLine& item : *news) {
        std::string date = LocalTimeText(item.when);
        if (date.empty())
            date = "-";
        std::cout << (item.read ? 'Y' : 'N') << "  " << date << "  " << OneLine(item.title) << '\n';
    }
}

} // namespace

int RunList(const TCommandContext& context) {
    const TArguments arguments("list", context.arguments, {{"--news", true}, {"--unread", false}});
    arguments.AllowPositionals(0);
    std::int64_t newsOf = -1;
    const bool wantNews = arguments.Has("--news");
    const bool unreadOnly = arguments.Has("--unread");
    if (wantNews) {
        const std::string text = *arguments.Value("--news");
        const std::optional<std::int64_t> key = WholeNumber(text);
        if (!key)
            throw TCommandError{"list --news needs a channel number, not \"" + text + "\""};
        newsOf = *key;
    }
    if (unreadOnly && !wantNews)
        throw TCommandError{"list --unread goes with --news ID"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    // Reading only: a store that cannot be written is read as it is.
    TDataModule dm(homeFolder, TStoreAccess::ReadIfNeeded);
    if (wantNews)
        PrintNews(dm, newsOf, unreadOnly);
    else
        PrintTree(dm, homeFolder);
    return 0;
}

} // namespace tw::cli
