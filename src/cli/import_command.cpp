// tidewire-cli import FILE|URL [--group NAME]: reads an OPML subscription list and adds its
// groups and channels to the store and the channel tree, at the top level or below the
// named group, then prints how many groups and channels were added and skipped.
//
// The document is read completely before the store is opened, so a file that cannot be
// read or is not well-formed changes nothing. The new channels are not fetched here; the
// update command does that.
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "exchange/opml.h"
#include "exchange/opml_import.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>

namespace tw::cli {

namespace {

// The first folder, in tree order, whose title is `name` without regard to case. Only
// ordinary, outline and web-search folders take channels.
TTreeNode* FindGroup(const TChannelTree& tree, const std::string& name) {
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (!info || info->IsChannel)
            continue;
        if (info->NodeKind != TNodeKind::Group && info->NodeKind != TNodeKind::OutlineGroup &&
            info->NodeKind != TNodeKind::WebSearch)
            continue;
        if (EqualsNoCase(info->Title, name))
            return node;
    }
    return nullptr;
}

} // namespace

int RunImport(const TCommandContext& context) {
    const TArguments arguments("import", context.arguments, {{"--group", true}});
    arguments.AllowPositionals(1);
    const bool hasGroup = arguments.Has("--group");
    const std::string groupName = arguments.Value("--group").value_or("");
    if (arguments.Positionals().empty() || arguments.Positionals()[0].empty())
        throw TCommandError{"import needs an OPML file or address"};
    const std::string& source = arguments.Positionals()[0];

    TChannelTree outlines;
    try {
        if (!ReadOpml(outlines, source, false))
            throw TCommandError{source + " is not an OPML document: it has no body"};
    } catch (const TOpmlError& error) {
        throw TCommandError{error.what()};
    }

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {});
    TTreeNode* parent = nullptr;
    if (hasGroup) {
        parent = FindGroup(tree, groupName);
        if (!parent)
            throw TCommandError{"no group named \"" + groupName + "\""};
    }

    const TImportSummary summary = ImportOutlines(dm, settings, tree, parent, outlines, nullptr);
    // The counts cache lists nodes by position; new nodes make it wrong.
    InvalidateTreeCounts(homeFolder);
    std::cout << "groups added " << summary.GroupsAdded << ", skipped " << summary.GroupsSkipped
              << "\nchannels added " << summary.ChannelsAdded << ", skipped "
              << summary.ChannelsSkipped << '\n';
    if (summary.Failed > 0) {
        std::cerr << "tidewire-cli: import: " << summary.Failed
                  << " groups or channels could not be written to the store\n";
        return 1;
    }
    return 0;
}

} // namespace tw::cli
