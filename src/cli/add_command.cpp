// tidewire-cli add URL [--group NAME]: subscribes to one feed. The feed is fetched once to
// take its title and description, as the subscribe wizard does; an address that does not
// answer with a feed is refused with the reason. The channel goes to the top level, or into
// the top-level folder NAME (made when missing).
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "feeds/feed_fetch.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <iostream>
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
        if (info && info->NodeKind == nkGroup && CompareTextNoCase(info->Title, name) == 0)
            return node;
    }
    return nullptr;
}

} // namespace

int RunAdd(const CommandContext& context) {
    std::string address;
    std::string group;
    const auto& arguments = context.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--group") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                throw CommandError{"add --group needs a folder name"};
            group = arguments[++i];
        } else if (address.empty() && arguments[i].rfind("--", 0) != 0) {
            address = arguments[i];
        } else {
            throw CommandError{"add: unknown argument " + arguments[i]};
        }
    }
    if (address.empty())
        throw CommandError{"add needs the address of a feed"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDM dm(homeFolder);
    TliteDB& db = dm.DB();
    const auto existing =
        db.SQLQuery("select Channel_id,title from Channel where kind=14 and lower(link)=lower(?)",
                    {QuoteSQL(address, false)});
    if (existing->RecordCount() > 0)
        throw CommandError{"already subscribed: [" + existing->Row(0)->Value(0) + "] " +
                           RestorePercent(existing->Row(0)->Text(1))};

    const TFeedDownload download = DownloadFeed(address, false, false);
    if (!download.ok)
        throw CommandError{"cannot fetch " + address + ": " +
                           (download.errorMessage.empty() ? download.text : download.errorMessage)};
    const TRegExprRec* patterns = FindPatterns(download.kind);
    if (download.kind.empty())
        throw CommandError{"not a feed: " + address + " is a subscription list (OPML)"};
    if (!patterns || !IsFeedRoot(RootElementName(download.text)))
        throw CommandError{"not a feed: " + address + " answers with no RSS, RDF or Atom document"};
    const TChannelFields fields = ParseChannelFields(*patterns, download.text, address);

    TTreeSettings settings;
    settings.HomeFolder = homeFolder;
    settings.UseCountsCache = false;
    const ProfileFile file(homeFolder + TGlobal::kSettingsFileName);
    if (file.Exists()) {
        settings.ApplyAllChannel = file.ReadBool("Channel", "ApplyAllChannel", true);
        settings.TTL = static_cast<int>(file.ReadInteger("Channel", "TTL", 120));
    }
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, false, true, false, true);
    TTreeNode* parent = nullptr;
    if (!group.empty()) {
        parent = TopLevelFolder(tree, group);
        if (!parent)
            parent =
                AddTreeNode(dm, settings, nkGroup, tree, -1, 0, "", "", -1, group, true, nullptr);
        if (!parent)
            throw CommandError{"cannot make the folder " + group};
    }
    const std::string title = fields.title.empty() ? address : fields.title;
    TTreeNode* node = AddTreeNode(dm, settings, nkChannel, tree, -1, 0, fields.description, address,
                                  -1, title, true, parent);
    if (!node)
        throw CommandError{"cannot store the channel " + address};
    InvalidateTreeCounts(homeFolder);
    std::cout << "added [" << node->Data()->ID << "] " << title;
    if (parent)
        std::cout << " in " << parent->Data()->Title;
    std::cout << '\n';
    return 0;
}

} // namespace tw::cli
