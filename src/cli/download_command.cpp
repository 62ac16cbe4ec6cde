// tidewire-cli download --channel ID: saves the web page of every news item of one feed
// channel into its folder below the home folder's "DownLoad/", as the window's "Download
// News" does, and prints where each page went (or why it was skipped).
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "platform/paths.h"
#include "sharing/offline_download.h"
#include "store/data_module.h"

#include <iostream>

namespace tw::cli {

int RunDownload(const TCommandContext& context) {
    const TArguments arguments("download", context.arguments, {{"--channel", true}});
    arguments.AllowPositionals(0);
    const auto value = arguments.Value("--channel");
    if (!value)
        throw TCommandError{"download: --channel ID is required"};
    const auto key = WholeNumber(*value);
    if (!key)
        throw TCommandError{"download: not a channel number: " + *value};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {});
    TTreeNode* node = FindNodeByID(tree, *key, true);
    if (!node)
        throw TCommandError{"download: no feed channel with the number " + *value};

    const std::string folder = NodeDownloadFolder(homeFolder, node);
    std::vector<TOfflineResult> results;
    try {
        results = DownloadOfflinePages(ReadOfflineItems(dm.DB(), *key), folder);
    } catch (const Error& error) {
        throw TCommandError{std::string("download: ") + error.what()};
    }
    std::size_t saved = 0;
    for (const TOfflineResult& result : results) {
        if (!result.file.empty()) {
            ++saved;
            std::cout << "saved   " << OneLine(result.file) << '\n';
        } else {
            std::cout << "skipped " << OneLine(result.title) << ": " << OneLine(result.error)
                      << '\n';
        }
    }
    std::cout << OneLine(node->Data()->Title) << ": download finished, " << saved << " of "
              << results.size() << " pages saved in " << OneLine(folder) << '\n';
    return 0;
}

} // namespace tw::cli
