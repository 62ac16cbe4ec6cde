// tidewire-cli export-opml FILE [--node ID]: writes the channel tree, or the branch of one
// node, as an OPML file, as the window's export command does. ID is a folder's key; when no
// folder has it, a channel's number (the one list shows in brackets).
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "exchange/opml.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>

namespace tw::cli {

namespace {

TTreeNode* FindExportNode(const TChannelTree& tree, std::int64_t key) {
    TTreeNode* channel = nullptr;
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (!info || info->ID != key)
            continue;
        if (NodeKindRow(info->NodeKind) == TNodeRow::ChannelGroup)
            return node;
        if (info->IsChannel && !channel)
            channel = node;
    }
    return channel;
}

} // namespace

int RunExportOpml(const TCommandContext& context) {
    const TArguments arguments("export-opml", context.arguments, {{"--node", true}});
    arguments.AllowPositionals(1);
    std::int64_t key = 0;
    const bool hasNode = arguments.Has("--node");
    if (hasNode) {
        const std::string text = *arguments.Value("--node");
        const std::optional<std::int64_t> number = WholeNumber(text);
        if (!number)
            throw TCommandError{"export-opml --node needs a number, not \"" + text + "\""};
        key = *number;
    }
    if (arguments.Positionals().empty() || arguments.Positionals()[0].empty())
        throw TCommandError{"export-opml needs an output file"};
    const std::string& file = arguments.Positionals()[0];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    // Reading only: a store that cannot be written is read as it is.
    TDataModule dm(homeFolder, TStoreAccess::ReadIfNeeded);
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {});
    const TTreeNode* start = nullptr;
    if (hasNode) {
        start = FindExportNode(tree, key);
        if (!start)
            throw TCommandError{"no group or channel with the number " + std::to_string(key)};
    }
    WriteOpml(tree, start, file);
    std::cout << "exported to " << file << '\n';
    return 0;
}

} // namespace tw::cli
