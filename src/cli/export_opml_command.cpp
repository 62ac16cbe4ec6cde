// tidewire-cli export-opml FILE [--node ID]: writes the channel tree, or the branch of one
// node, as an OPML file, as the window's export command does. ID is a folder's key; when no
// folder has it, a channel's number (the one list shows in brackets).
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "exchange/opml.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <charconv>
#include <iostream>

namespace tw::cli {

namespace {

TTreeNode* FindExportNode(const TChannelTree& tree, std::int64_t key) {
    TTreeNode* channel = nullptr;
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (!info || info->ID != key)
            continue;
        if (NodeKindRow(info->NodeKind) == NodeRow::ChannelGroup)
            return node;
        if (info->IsChannel && !channel)
            channel = node;
    }
    return channel;
}

} // namespace

int RunExportOpml(const CommandContext& context) {
    std::string file;
    std::int64_t key = 0;
    bool hasNode = false;
    const auto& arguments = context.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--node") {
            if (i + 1 >= arguments.size())
                throw CommandError{"export-opml --node needs a node number"};
            const std::string& text = arguments[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                throw CommandError{"export-opml --node needs a number, not \"" + text + "\""};
            hasNode = true;
        } else if (file.empty() && arguments[i].rfind("--", 0) != 0) {
            file = arguments[i];
        } else {
            throw CommandError{"export-opml: unknown argument " + arguments[i]};
        }
    }
    if (file.empty())
        throw CommandError{"export-opml needs an output file"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDM::kDatabaseName;
    if (!FileExists(store))
        throw CommandError{"no news store at " + store};
    TDM dm(homeFolder);
    TTreeSettings settings;
    settings.HomeFolder = homeFolder;
    settings.UseCountsCache = false;
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, false, false, false, false);
    const TTreeNode* start = nullptr;
    if (hasNode) {
        start = FindExportNode(tree, key);
        if (!start)
            throw CommandError{"no group or channel with the number " + std::to_string(key)};
    }
    WriteOpml(tree, start, file);
    std::cout << "exported to " << file << '\n';
    return 0;
}

} // namespace tw::cli
