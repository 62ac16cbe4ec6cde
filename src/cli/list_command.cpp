// tidewire-cli list: the channel tree with its captions, one node a line, indented by depth;
// channels and watches end with their key in brackets, failing channels with how often
// their updates failed in a row and the last reason. list --news ID [--unread]: the items
// a node lists (a channel, watch, folder, account, label or Starred node), newest first, one
// a line: read flag, date, title. With --json each is one JSON array instead: the tree's
// nodes as {"id","kind","title","parent","url","unread","total"}, the items as
// {"id","title","link","guid","read","starred","labels","channel","story","alsoIn","date"}.
// The same story from several channels is listed once where a list meets several channels
// (a folder, a watch, a label), and each item names the other channels holding its story
// ("also in"), unless the setting [Channel] MergeStories is off.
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
#include "app/global.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <iostream>
#include <string>
#include <unordered_map>

namespace tw::cli {

namespace {

void PrintTree(TChannelTree& tree) {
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

// The kind word of a node in the JSON listing: folders of every sort (the Labels and Watches
// folders, favorites folders and kinds this build does not know included) are "group".
const char* KindWord(TNodeKind kind) {
    switch (kind) {
    case TNodeKind::Channel:
        return "channel";
    case TNodeKind::Watch:
        return "watch";
    case TNodeKind::Label:
        return "label";
    case TNodeKind::Account:
        return "account";
    case TNodeKind::Starred:
        return "starred";
    case TNodeKind::FavoriteRoot:
        return "favorites";
    default:
        return "group";
    }
}

struct TJsonCounts {
    std::int64_t unread = 0;
    std::int64_t total = 0;
};

// The unread and total news a node stands for: a channel's, watch's or Starred node's own; a
// label's labelled news; a folder's or account's, the sum over the channels and watches below
// it (a Starred node inside an account lists items its channels count already).
TJsonCounts NodeCounts(TliteDB& db, const TTreeNode* node,
                       std::unordered_map<const TTreeNode*, TJsonCounts>& done) {
    const TNodeInfo& info = *node->Data();
    TJsonCounts counts;
    switch (info.NodeKind) {
    case TNodeKind::Channel:
    case TNodeKind::Watch:
    case TNodeKind::Starred:
    case TNodeKind::FavoriteRoot:
    case TNodeKind::FavoriteFolder:
        counts = {info.Unread(), info.Total};
        break;
    case TNodeKind::Label: {
        const SQLParam mark = SQLChar(info.ID == kGreenLabelKey  ? 'G'
                                      : info.ID == kBlueLabelKey ? 'B'
                                                                 : 'R');
        counts.total = db.SQLValueInt("select count(*) from News where mark=?", {mark}, 0);
        counts.unread =
            db.SQLValueInt("select count(*) from News where mark=? and ifread<>'Y'", {mark}, 0);
        break;
    }
    default:
        for (int i = 0; i < node->Count(); ++i) {
            const TTreeNode* child = node->Item(i);
            if (!child->Data())
                continue;
            const TJsonCounts below = NodeCounts(db, child, done);
            if (child->Data()->NodeKind == TNodeKind::Starred)
                continue;
            counts.unread += below.unread;
            counts.total += below.total;
        }
        break;
    }
    done[node] = counts;
    return counts;
}

void PrintTreeJson(TChannelTree& tree, TliteDB& db) {
    std::unordered_map<const TTreeNode*, TJsonCounts> counts;
    for (int i = 0; i < tree.Count(); ++i)
        if (tree.TopItem(i)->Data())
            NodeCounts(db, tree.TopItem(i), counts);
    Json nodes = Json::array();
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (!info)
            continue;
        const TTreeNode* parent = node->Parent();
        std::string url;
        if (info->NodeKind == TNodeKind::Channel)
            url = info->Link;
        else if (info->NodeKind == TNodeKind::Account)
            url = AccountAddress(db, info->ID);
        const TJsonCounts& count = counts[node];
        nodes.push_back(Json{{"id", info->ID},
                             {"kind", KindWord(info->NodeKind)},
                             {"title", info->Title},
                             {"parent", parent && parent->Data() ? parent->Data()->ID : 0},
                             {"url", url},
                             {"unread", count.unread},
                             {"total", count.total}});
    }
    PrintJson(nodes);
}

std::vector<TNewsLine> NodeNews(TDataModule& dm, std::int64_t key, bool unreadOnly) {
    auto news = ListNodeNews(dm.DB(), key, unreadOnly);
    if (!news)
        throw TCommandError{"no channel or node with the number " + std::to_string(key)};
    // The same story from several channels: a list that meets several shows it once, and
    // every list names the other channels that hold it.
    if (!GlobalExists() || Global().MergeStories)
        ApplyStories(dm.DB(), *news, !IsFeedChannel(dm.DB(), key));
    return std::move(*news);
}

void PrintNews(const std::vector<TNewsLine>& news) {
    for (const TNewsLine& item : news) {
        std::string date = LocalTimeText(item.when);
        if (date.empty())
            date = "-";
        std::cout << (item.read ? 'Y' : 'N') << "  " << date << "  " << OneLine(item.title);
        if (!item.alsoIn.empty()) {
            std::string channels;
            for (const std::string& title : item.alsoIn)
                channels += (channels.empty() ? "" : ", ") + title;
            std::cout << "  (also in: " << OneLine(channels) << ')';
        }
        std::cout << '\n';
    }
}

void PrintNewsJson(const std::vector<TNewsLine>& news) {
    Json items = Json::array();
    for (const TNewsLine& item : news) {
        Json labels = Json::array();
        if (item.mark == 'R')
            labels.push_back("red");
        else if (item.mark == 'G')
            labels.push_back("green");
        else if (item.mark == 'B')
            labels.push_back("blue");
        const std::string date = UtcTimeText(item.when);
        // The store keeps no guid of its own: an item is known by its title within its
        // channel, and its link holds the feed's guid when the item had no link.
        items.push_back(Json{{"id", item.id},
                             {"title", item.title},
                             {"link", item.link},
                             {"guid", item.link},
                             {"read", item.read},
                             {"starred", item.starred},
                             {"labels", labels},
                             {"channel", item.channelId},
                             {"story", item.story},
                             {"alsoIn", item.alsoIn},
                             {"date", date.empty() ? Json(nullptr) : Json(date)}});
    }
    PrintJson(items);
}

} // namespace

int RunList(const TCommandContext& context) {
    const TArguments arguments("list", context.arguments,
                               {{"--news", true}, {"--unread", false}, {"--json", false}});
    arguments.AllowPositionals(0);
    std::int64_t newsOf = -1;
    const bool wantNews = arguments.Has("--news");
    const bool unreadOnly = arguments.Has("--unread");
    const bool json = arguments.Has("--json");
    if (wantNews) {
        const std::string text = *arguments.Value("--news");
        const std::optional<std::int64_t> key = WholeNumber(text);
        if (!key)
            throw TCommandError{"list --news needs a node number, not \"" + text + "\""};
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
    if (wantNews) {
        const std::vector<TNewsLine> news = NodeNews(dm, newsOf, unreadOnly);
        if (json)
            PrintNewsJson(news);
        else
            PrintNews(news);
        return 0;
    }
    TChannelTree tree;
    LoadChannelTree(tree, dm, CommandTreeSettings(homeFolder), {.withCounts = true});
    if (json) {
        PrintTreeJson(tree, dm.DB());
        return 0;
    }
    {
        const TFetchStateStore fetchState(FetchStateFileName(homeFolder));
        ApplyStoredFailures(tree, fetchState);
    }
    PrintTree(tree);
    return 0;
}

} // namespace tw::cli
