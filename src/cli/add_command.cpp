// tidewire-cli add URL [--group NAME]: subscribes to one feed. The feed is fetched once to
// take its title and description, as the subscribe wizard does; an address that does not
// answer with a feed is refused with the reason. The channel goes to the top level, or into
// the top-level folder NAME (made when missing).
#include "app/global.h"
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "feeds/feed_fetch.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <iostream>
#include <optional>
#include <string>

namespace tw::cli {

namespace {

bool IsFeedRoot(const std::string& root) {
    return root == "rss" || root == "feed" || root == "rdf:RDF" || root == "RDF" ||
           (root.size() > 4 && root.substr(root.size() - 4) == ":RDF");
}

TTreeNode* TopLevelFolder(TChannelTree& tree, const std::string& name) {
    for (int i = 0; i < tree.Count(); ++i) {
        TTreeNode* node = tree.TopItem(i);
        const TNodeInfo* info = node->Data();
        if (info && info->NodeKind == TNodeKind::Group && EqualsNoCase(info->Title, name))
            return node;
    }
    return nullptr;
}

} // namespace

int RunAdd(const TCommandContext& context) {
    const TArguments arguments("add", context.arguments, {{"--group", true}});
    arguments.AllowPositionals(1);
    const std::string group = arguments.Value("--group").value_or("");
    if (arguments.Has("--group") && group.empty())
        throw TCommandError{"add --group needs a folder name"};
    if (arguments.Positionals().empty() || arguments.Positionals()[0].empty())
        throw TCommandError{"add needs the address of a feed"};
    const std::string& address = arguments.Positionals()[0];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    TliteDB& db = dm.DB();
    if (const auto existing = FindFeedChannelByLink(db, address))
        throw TCommandError{"already subscribed: [" + std::to_string(existing->id) + "] " +
                            existing->title};

    const TFeedDownload download = DownloadFeed(address, false, false);
    if (!download.ok)
        throw TCommandError{
            "cannot fetch " + address + ": " +
            (download.errorMessage.empty() ? download.text : download.errorMessage)};
    if (download.kind == TFeedDialect::Outline)
        throw TCommandError{"not a feed: " + address + " is a subscription list (OPML)"};
    std::optional<TChannelFields> channel;
    if (download.kind == TFeedDialect::Json || IsFeedRoot(RootElementName(download.text)))
        channel = ParseFeedChannel(download.kind, download.text, address);
    if (!channel)
        throw TCommandError{"not a feed: " + address +
                            " answers with no RSS, RDF, Atom or JSON feed document"};
    const TChannelFields& fields = *channel;

    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    // Channels too: a new node takes the line number after all its siblings, so the reader
    // shows it last.
    LoadChannelTree(tree, dm, settings, {});
    TTreeNode* parent = nullptr;
    if (!group.empty()) {
        parent = TopLevelFolder(tree, group);
        if (!parent)
            parent = AddTreeNode(dm, settings, tree,
                                 {.kind = TNodeKind::Group, .title = group, .direct = true});
        if (!parent)
            throw TCommandError{"cannot make the folder " + group};
    }
    const std::string title = fields.title.empty() ? address : fields.title;
    TTreeNode* node = AddTreeNode(dm, settings, tree,
                                  {.kind = TNodeKind::Channel,
                                   .parent = parent,
                                   .title = title,
                                   .link = address,
                                   .description = fields.description,
                                   .direct = true});
    if (!node)
        throw TCommandError{"cannot store the channel " + address};
    InvalidateTreeCounts(homeFolder);
    std::cout << "added [" << node->Data()->ID << "] " << title;
    if (parent)
        std::cout << " in " << parent->Data()->Title;
    std::cout << '\n';
    return 0;
}

} // namespace tw::cli
