// tidewire-cli icons [--channel ID|--all]: fetches the site icons of one feed channel or of
// all of them (the default) by the same rules as the window (favicon.ico, then the icons
// the home page announces; refreshed at most once a week), and prints each channel's icon
// file or the reason it has none.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "platform/paths.h"
#include "sharing/site_icons.h"
#include "store/data_module.h"

#include <iostream>
#include <map>

namespace tw::cli {

int RunIcons(const TCommandContext& context) {
    const TArguments arguments("icons", context.arguments, {{"--channel", true}, {"--all", false}});
    arguments.AllowPositionals(0);
    std::optional<std::int64_t> key;
    if (arguments.LastOf({"--channel", "--all"}) == "--channel") {
        const std::string value = *arguments.Value("--channel");
        key = WholeNumber(value);
        if (!key)
            throw TCommandError{"icons: not a channel number: " + value};
    }

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {});
    std::vector<const TNodeInfo*> channels;
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (info && info->IsChannel && (!key || info->ID == *key))
            channels.push_back(info);
    }
    if (key && channels.empty())
        throw TCommandError{"icons: no feed channel with the number " + std::to_string(*key)};

    std::vector<std::string> links;
    for (const TNodeInfo* info : channels)
        links.push_back(info->Link);
    const std::string faviconFolder = homeFolder + "Favicons/";
    if (!ForceDirectories(faviconFolder))
        throw TCommandError{"icons: Can't create " + faviconFolder};
    TIconStateStore state(IconStateFileName(homeFolder));
    TSiteIconOptions options;
    options.faviconFolder = faviconFolder;
    options.state = &state;
    std::mutex lock;
    std::map<std::string, TIconResult> results;
    RunSiteIconJob(IconTargets(links), options,
                   [&](const TIconTarget& target, const TIconResult& result) {
                       std::lock_guard guard(lock);
                       results[target.iconFile] = result;
                   });

    for (const TNodeInfo* info : channels) {
        std::cout << OneLine(info->Title) << " [" << info->ID << "]: ";
        const std::string file = IconFileName(SiteHost(info->Link));
        const auto found = results.find(file);
        if (file.empty() || found == results.end()) {
            std::cout << "no icon: the channel has no web address\n";
        } else if (!found->second.file.empty()) {
            std::cout << OneLine(found->second.file) << '\n';
        } else {
            std::cout << "no icon: " << OneLine(found->second.reason) << '\n';
        }
    }
    return 0;
}

} // namespace tw::cli
