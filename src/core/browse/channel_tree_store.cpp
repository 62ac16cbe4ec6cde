// The channel tree and the news store: loading, counting, the counts cache, new nodes and
// their rows, captions and the indicators of new items.
#include "browse/channel_tree_store.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store/starred_items.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace tw {

namespace {

std::mutex hooksMutex;
TFavoritesTreeLoader favoritesLoader;

// Texts enter the store in its own form (a "%" kept as "#1$;"); values are bound, so
// quotes need no doubling.
std::string Stored(std::string_view text) {
    return QuoteSQL(text, false);
}

// Hands a statement to the data module's sink: the SQL worker while the engine runs,
// otherwise the shared connection at once.
void QueueStatement(TDataModule& dm, std::string sql, std::vector<SQLParam> values) {
    dm.Statements().QueueSQL(std::move(sql), std::move(values), true);
}

// A whole decimal number with optional blanks around it; 0 for anything else.
int IntegerOrZero(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// The counts of one node: a line of the counts cache, or a channel's counts from the store.
struct TCachedCounts {
    int total = 0;
    int readCount = 0;
};
// Counts by channel key.
using TChannelCounts = std::unordered_map<std::int64_t, TCachedCounts>;

// One count statement; nullopt when it fails.
std::optional<int> CountOf(TliteDB& db, std::string_view sql, SQLArgs values) {
    try {
        return static_cast<int>(db.SQLValueInt(sql, values, 0));
    } catch (const std::exception&) {
        LogDroppedError("channel tree", "count statement failed, the count reads as unknown");
        return std::nullopt;
    }
}

// Total and ReadCount of a channel or watch by statement; both 0 when either fails.
void CountChannel(TliteDB& db, TNodeInfo& info) {
    std::optional<int> total;
    std::optional<int> read;
    if (info.NodeKind == TNodeKind::Watch && !info.Link.empty()) {
        // A saved-search watch keeps its condition as statement text; the program built it
        // with every user text quoted.
        // Hidden items are in no list, so no caption counts them.
        const std::string sql = "select Count(*) from News where mark<>'H' and (" + info.Link + ")";
        total = CountOf(db, sql, {});
        read = CountOf(db, sql + " and ifRead='Y'", {});
    } else if (info.NodeKind == TNodeKind::Watch) {
        const TWatchCondition watch = WatchCondition(info.ID, {});
        const std::string sql = "select Count(*) from News where mark<>'H' and " + watch.sql;
        total = CountOf(db, sql, watch.values);
        read = CountOf(db, sql + " and ifRead='Y'", watch.values);
    } else {
        total =
            CountOf(db, "select Count(*) from News where Channel_id=? and mark<>'H'", {info.ID});
        read = CountOf(db,
                       "select Count(*) from News where Channel_id=? and mark<>'H' and "
                       "ifRead='Y'",
                       {info.ID});
    }
    if (total && read) {
        info.Total = *total;
        info.ReadCount = *read;
    } else {
        info.Total = 0;
        info.ReadCount = 0;
    }
}

// Total and ReadCount of every channel, for a load that counts them all: two
// grouped statements instead of two per channel. The first reads only the (Channel_id,
// ifread) index; the second subtracts the hidden rows, which it finds through the mark index.
// The store declares mark NOT NULL, so "all rows minus the hidden ones" are exactly the rows
// for which "mark<>'H'" holds, and the result is CountChannel's for every key that is a whole
// number, which is all a channel's key can be. A channel without news has no entry (0 and 0).
// nullopt when either statement fails: the caller counts channel by channel then.
std::optional<TChannelCounts> CountAllChannels(TliteDB& db) {
    try {
        TChannelCounts counts;
        // One row per channel and read state; the comparison runs once per group.
        const auto all = db.SQLQuery(
            "select Channel_id,ifRead='Y',count(*) from News group by Channel_id,ifRead "
            "having typeof(Channel_id)='integer'");
        counts.reserve(static_cast<std::size_t>(all->RecordCount()));
        for (int i = 0; i < all->RecordCount(); ++i) {
            const TRowData& row = *all->Row(i);
            TCachedCounts& channel = counts[row.AsInteger(0)];
            const int rows = static_cast<int>(row.AsInteger(2));
            channel.total += rows;
            if (row.AsInteger(1) == 1)
                channel.readCount += rows;
        }
        // "+Channel_id" keeps the engine from walking the whole (Channel_id, ifread) index
        // for the order of the groups; the mark index finds the hidden rows directly.
        const auto hidden = db.SQLQuery(
            "select Channel_id,count(*),count(case when ifRead='Y' then 1 end) from News "
            "where mark='H' group by +Channel_id having typeof(Channel_id)='integer'");
        for (int i = 0; i < hidden->RecordCount(); ++i) {
            const TRowData& row = *hidden->Row(i);
            TCachedCounts& channel = counts[row.AsInteger(0)];
            channel.total -= static_cast<int>(row.AsInteger(1));
            channel.readCount -= static_cast<int>(row.AsInteger(2));
        }
        return counts;
    } catch (const std::exception&) {
        LogDroppedError("channel tree", "grouped count failed, channels are counted one by one");
        return std::nullopt;
    }
}

// Counts of a channel or watch: a channel from the grouped counts when there are some,
// otherwise (and for every watch) by its own statements.
void CountNode(TliteDB& db, TNodeInfo& info, const TChannelCounts* counted) {
    if (counted && info.NodeKind != TNodeKind::Watch) {
        const auto it = counted->find(info.ID);
        info.Total = it == counted->end() ? 0 : it->second.total;
        info.ReadCount = it == counted->end() ? 0 : it->second.readCount;
        return;
    }
    CountChannel(db, info);
}

std::string Caption(std::string_view title, int first) {
    return std::string(title) + "(" + std::to_string(first) + ")";
}

std::string Caption(std::string_view title, int first, int second) {
    return std::string(title) + "(" + std::to_string(first) + "/" + std::to_string(second) + ")";
}

using TCountsCache = std::map<std::pair<int, std::int64_t>, TCachedCounts>;

// Reads the cache's "Total;ReadCount;Kind;ID" lines. A line without a kind and key (a damaged
// line, or one written by an older version in tree order) matches no node and is ignored.
TCountsCache ParseCountsCache(std::string_view content) {
    TCountsCache cache;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        std::string_view fields[4];
        int count = 0;
        while (count < 4) {
            const size_t separator = line.find(';');
            fields[count++] = line.substr(0, separator);
            if (separator == std::string_view::npos)
                break;
            line.remove_prefix(separator + 1);
        }
        if (count < 4)
            continue;
        const auto number = [](std::string_view text) -> std::optional<std::int64_t> {
            while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
                text.remove_suffix(1);
            std::int64_t value = 0;
            const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || error != std::errc() || at != text.data() + text.size())
                return std::nullopt;
            return value;
        };
        const auto total = number(fields[0]);
        const auto readCount = number(fields[1]);
        const auto kind = number(fields[2]);
        const auto id = number(fields[3]);
        if (!total || !readCount || !kind || !id || *total < 0 || *readCount < 0 ||
            *readCount > *total || *total > std::numeric_limits<int>::max())
            continue;
        cache[{static_cast<int>(*kind), *id}] = {static_cast<int>(*total),
                                                 static_cast<int>(*readCount)};
    }
    return cache;
}

class TreeLoader {
public:
    TreeLoader(TChannelTree& tree, TDataModule& dm, const TTreeLoadOptions& options,
               const TCountsCache* cache, const TChannelCounts* counted)
        : tree_(tree), db_(dm.DB()), withCounts_(options.withCounts),
          groupsOnly_(options.groupsOnly), excludeSpecial_(options.excludeSpecial),
          excludeAccounts_(options.excludeAccounts), cache_(cache),
          counted_(counted) {
        if (!groupsOnly_) {
            try {
                const auto pending =
                    db_.SQLQuery("select Channel_id from channel_pending_title", {});
                for (int i = 0; i < pending->RecordCount(); ++i)
                    pendingTitles_.insert(pending->Row(i)->AsInteger(0));
            } catch (const std::exception&) {
                // A store opened without its features has no stand-in titles to replace.
            }
        }
    }

    // The folders and (unless groups only) channels below `parent`, merged by line number;
    // on equal numbers folders come first. A move stores every sibling's position as its
    // line number and a new node takes the next one, so this is the order the tree showed.
    void AddLevel(TTreeNode* parent, std::int64_t parentKey) {
        std::string groupSql =
            "select Group_ID,title,link,kind,line_No from ChannelGroup where Parent_id=? ";
        if (parentKey == 0 && excludeSpecial_)
            groupSql += "and Group_id<>1 and Group_id<>10 and kind<>17 ";
        if (parentKey == 0 && excludeAccounts_)
            groupSql += "and kind<>16 ";
        groupSql += "Order by Line_No";
        const auto groups = db_.SQLQuery(groupSql, {parentKey});
        std::unique_ptr<TResultData> channels;
        if (!groupsOnly_)
            channels = db_.SQLQuery(
                "select Channel_id,title,link,description,downtime,autoupdate,interval,maxnews,"
                "line_No,kind,content,errornum from Channel where Group_ID=? Order by Line_No",
                {parentKey});
        int g = 0;
        int c = 0;
        const int groupCount = groups->RecordCount();
        const int channelCount = channels ? channels->RecordCount() : 0;
        while (g < groupCount || c < channelCount) {
            const bool takeGroup =
                c >= channelCount || (g < groupCount && IntegerOrZero(groups->Row(g)->Text(4)) <=
                                                            channels->Row(c)->AsInteger(8));
            if (takeGroup)
                AddGroup(parent, *groups->Row(g++));
            else
                AddChannel(parent, *channels->Row(c++));
        }
    }

private:
    void AddGroup(TTreeNode* parent, const TRowData& row) {
        const std::int64_t key = row.AsInteger(0);
        // A store whose folders form a loop (a folder below itself) would otherwise never
        // finish loading; each folder is shown once.
        if (!seenGroups_.insert(key).second)
            return;
        auto info = std::make_unique<TNodeInfo>();
        info->ID = key;
        info->Title = RestorePercent(row.Text(1));
        info->Link = RestorePercent(row.Text(2));
        info->NodeKind = NodeKindFromStored(row.AsInteger(3));
        info->LineNo = IntegerOrZero(row.Text(4));
        info->IsChannel = false;
        const bool isLabel = info->NodeKind == TNodeKind::Label && key != kLabelGroupKey;
        if (isLabel) {
            info->Total = LabelCount(db_, key);
            info->ReadCount = info->Total;
        }
        const bool isStarred = info->NodeKind == TNodeKind::Starred;
        if (isStarred && withCounts_) {
            // Counted afresh at every load: the counts cache holds channels only.
            const TStarredCounts counts = CountStarred(db_, StarredNodeScope(parent));
            info->Total = counts.total;
            info->ReadCount = counts.read;
        }
        const int image = NodeImage(info->NodeKind, key);
        std::string caption = info->Title;
        TTreeNode* node = tree_.AddChild(parent, std::move(info), std::move(caption), image);
        if (withCounts_ && isLabel) {
            tree_.RefreshCaption(node);
            tree_.AddToAncestorTotals(node, node->Data()->Total, false);
        }
        // Starred items are counted in their channels already; no folder counts them twice.
        if (withCounts_ && isStarred)
            tree_.RefreshCaption(node);
        AddLevel(node, key);
    }

    void AddChannel(TTreeNode* parent, const TRowData& row) {
        auto info = std::make_unique<TNodeInfo>();
        info->ID = row.AsInteger(0);
        info->Title = RestorePercent(row.Text(1));
        info->Link = RestorePercent(row.Text(2));
        info->Description = RestorePercent(row.Text(3));
        info->DownTime = row.AsFloat(4);
        info->AutoUpdate = row.AsInteger(5) == 1;
        info->Interval = static_cast<int>(row.AsInteger(6));
        info->MaxNews = static_cast<int>(row.AsInteger(7));
        info->LineNo = static_cast<int>(row.AsInteger(8));
        info->NodeKind = NodeKindFromStored(row.AsInteger(9));
        info->IsChannel = info->NodeKind == TNodeKind::Channel;
        info->StandInTitle = pendingTitles_.contains(info->ID);
        info->ContentLen = static_cast<int>(row.AsInteger(10));
        info->ErrorCount = static_cast<int>(row.AsInteger(11));
        info->IconIndex = -1;
        if (withCounts_) {
            // A channel takes its counts from the cache when the cache holds a line for it;
            // watches and channels without a line are counted.
            const TCachedCounts* cached = nullptr;
            if (cache_ && info->NodeKind == TNodeKind::Channel) {
                const auto it = cache_->find({StoredNumber(info->NodeKind), info->ID});
                if (it != cache_->end())
                    cached = &it->second;
            }
            if (cached) {
                info->Total = cached->total;
                info->ReadCount = cached->readCount;
            } else {
                CountNode(db_, *info, counted_);
            }
        }
        const bool countedKind =
            info->NodeKind == TNodeKind::Channel || info->NodeKind == TNodeKind::Watch;
        std::string caption = withCounts_ && countedKind
                                  ? Caption(info->Title, info->Unread(), info->Total)
                                  : info->Title;
        const int unread = info->Unread();
        TTreeNode* node =
            tree_.AddChild(parent, std::move(info), std::move(caption), kChannelImage);
        if (withCounts_ && unread != 0)
            tree_.AddToAncestorTotals(node, unread, false);
    }

    TChannelTree& tree_;
    TliteDB& db_;
    bool withCounts_;
    bool groupsOnly_;
    bool excludeSpecial_;
    bool excludeAccounts_;
    const TCountsCache* cache_;
    // Every channel's counts, counted at once when there is no cache to take them from.
    const TChannelCounts* counted_;
    std::unordered_set<std::int64_t> seenGroups_;
    // Channels still named by a stand-in title, which their next update replaces.
    std::unordered_set<std::int64_t> pendingTitles_;
};

// After loading from the cache every folder shows a count, also 0: each is recomputed from
// its children, last node first so that each child is final before its parent.
void RecountFolders(TChannelTree& tree) {
    const std::vector<TTreeNode*> items = tree.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TTreeNode* node = *it;
        TNodeInfo* info = node->Data();
        if (info->NodeKind == TNodeKind::Group || info->NodeKind == TNodeKind::OutlineGroup ||
            info->NodeKind == TNodeKind::WebSearch || info->NodeKind == TNodeKind::WatchGroup ||
            info->NodeKind == TNodeKind::Account) {
            int total = 0;
            for (int c = 0; c < node->Count(); ++c)
                total += node->Item(c)->Data()->Unread();
            tree.SetCounts(node, total, 0);
        } else if (info->NodeKind == TNodeKind::LabelGroup) {
            int total = 0;
            for (int c = 0; c < node->Count(); ++c)
                total += node->Item(c)->Data()->Total;
            tree.SetCounts(node, total, 0);
        }
    }
}

// One folder name made of a title: nothing in it may add or climb a folder level.
std::string FolderName(std::string_view title) {
    return SafePathComponent(title);
}

} // namespace

TTreeSettings TreeSettingsOf(const TGlobal& global) {
    TTreeSettings settings;
    settings.HomeFolder = global.HomeFolder;
    settings.EnterTime = global.EnterTime;
    settings.Favorites = global.Favorites;
    settings.ApplyAllChannel = global.ApplyAllChannel;
    settings.TTL = global.TTL;
    return settings;
}

std::string TreeCountsFileName(const std::string& homeFolder) {
    return EnsureTrailingSlash(homeFolder) + "Data/lib/TreeCount.lib";
}

bool TreeCountsCacheValid(const std::string& homeFolder, TDateTime enterTime) {
    if (homeFolder.empty())
        return false;
    const std::string path = TreeCountsFileName(homeFolder);
    return FileExists(path) && FileDateOf(path, 0) > enterTime;
}

void InvalidateTreeCounts(const std::string& homeFolder) {
    if (homeFolder.empty())
        return;
    ::unlink(TreeCountsFileName(homeFolder).c_str());
}

void SetFavoritesTreeLoader(TFavoritesTreeLoader loader) {
    std::lock_guard guard(hooksMutex);
    favoritesLoader = std::move(loader);
}

void LoadChannelTree(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                     const TTreeLoadOptions& options) {
    const bool cacheValid =
        settings.UseCountsCache && TreeCountsCacheValid(settings.HomeFolder, settings.EnterTime);
    ClearChannelTree(tree);
    tree.BeginUpdate();
    try {
        if (options.addRoot) {
            auto root = std::make_unique<TNodeInfo>();
            root->ID = 0;
            root->NodeKind = TNodeKind::Group;
            root->Title = LangText("System", "1003", "(Root)");
            std::string caption = root->Title;
            tree.AddChild(nullptr, std::move(root), std::move(caption),
                          NodeKindImage(TNodeKind::Group));
        }
        std::optional<TCountsCache> cache;
        if (cacheValid && options.withCounts) {
            if (auto content = ReadWholeFile(TreeCountsFileName(settings.HomeFolder)))
                cache = ParseCountsCache(*content);
            // The cache serves one start: from here on the counts live in the tree and only
            // a normal exit writes them back. A run that ends any other way (a crash, kill)
            // leaves no cache, so the next start counts from the store instead of showing
            // counts older than the store's last change.
            InvalidateTreeCounts(settings.HomeFolder);
        }
        // Without a cache every channel is counted: all at once, which reads two indexes
        // instead of looking up the rows of each channel.
        std::optional<TChannelCounts> counted;
        if (options.withCounts && !options.groupsOnly && !cache)
            counted = CountAllChannels(dm.DB());
        TreeLoader loader(tree, dm, options, cache ? &*cache : nullptr,
                          counted ? &*counted : nullptr);
        loader.AddLevel(nullptr, 0);
        if (cache)
            RecountFolders(tree);
        if (!options.excludeSpecial && settings.Favorites != 0) {
            TFavoritesTreeLoader favorites;
            {
                std::lock_guard guard(hooksMutex);
                favorites = favoritesLoader;
            }
            if (favorites)
                favorites(tree, dm);
        }
    } catch (...) {
        tree.EndUpdate();
        throw;
    }
    tree.EndUpdate();
    if (!tree.Empty())
        tree.Select(tree.TopItem(0));
}

void LoadChannelTree(TChannelTree& tree, TDataModule& dm, const TGlobal& global,
                     const TTreeLoadOptions& options) {
    LoadChannelTree(tree, dm, TreeSettingsOf(global), options);
}

TTreeNode* AddStoredTopNode(TChannelTree& tree, TDataModule& dm, std::int64_t groupId) {
    const auto rows = dm.DB().SQLQuery(
        "select title,link,kind,line_No from ChannelGroup where Group_ID=? and Parent_id=0",
        {groupId});
    if (rows->RecordCount() == 0)
        return nullptr;
    const TRowData& row = *rows->Row(0);
    auto info = std::make_unique<TNodeInfo>();
    info->ID = groupId;
    info->Title = RestorePercent(row.Text(0));
    info->Link = RestorePercent(row.Text(1));
    info->NodeKind = NodeKindFromStored(row.AsInteger(2));
    info->LineNo = IntegerOrZero(row.Text(3));
    const TNodeKind kind = info->NodeKind;
    std::string caption = info->Title;
    TTreeNode* node = tree.Insert(nullptr, AppendIndex(tree, nullptr, kind), std::move(info),
                                  std::move(caption), NodeKindImage(kind));
    ReloadBranch(tree, dm, node);
    tree.RefreshCaption(node);
    return node;
}

void RecountBranch(TChannelTree& tree, TDataModule& dm, TTreeNode* top) {
    if (!top || &top->Tree() != &tree)
        return;
    std::vector<TTreeNode*> below;
    std::vector<TTreeNode*> pending{top};
    while (!pending.empty()) {
        TTreeNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->Count(); ++i) {
            below.push_back(node->Item(i));
            pending.push_back(node->Item(i));
        }
    }
    for (TTreeNode* node : below) {
        TNodeInfo* info = node->Data();
        if (!info || (info->NodeKind != TNodeKind::Channel && info->NodeKind != TNodeKind::Watch))
            continue;
        TNodeInfo counted = *info;
        CountChannel(dm.DB(), counted);
        const int unreadChange = counted.Unread() - info->Unread();
        if (counted.Total == info->Total && counted.ReadCount == info->ReadCount)
            continue;
        tree.SetCounts(node, counted.Total, counted.ReadCount);
        tree.AddToAncestorTotals(node, unreadChange, false);
    }
}

void ReloadBranch(TChannelTree& tree, TDataModule& dm, TTreeNode* top) {
    if (!top || !top->Data() || &top->Tree() != &tree)
        return;
    // The unread news of the old branch leave the ancestors' counts before the branch goes.
    const int oldUnread = top->Data()->Total - top->Data()->ReadCount;
    for (TTreeNode* up = top->Parent(); up; up = up->Parent())
        tree.AddCounts(up, -oldUnread, 0);
    tree.BeginUpdate();
    try {
        while (top->Count() > 0)
            tree.Delete(top->Item(top->Count() - 1));
        tree.SetCounts(top, 0, 0);
        TreeLoader loader(tree, dm, {.withCounts = true}, nullptr, nullptr);
        loader.AddLevel(top, top->Data()->ID);
    } catch (...) {
        tree.EndUpdate();
        throw;
    }
    // The loader added each channel's unread news to every node above it, `top`'s ancestors
    // included.
    tree.EndUpdate();
}

TTreeNode* AddTreeNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                       const TNewTreeNode& node) {
    const TNodeKind kind = node.kind;
    TTreeNode* parent = node.parent;
    const std::string_view title = node.title;
    const std::string_view link = node.link;
    const std::string_view description = node.description;
    const int lineNo = node.lineNo;
    const std::int64_t key = node.key;
    const TDateTime updateTime = node.updateTime;
    try {
        const std::int64_t parentKey = parent && parent->Data() ? parent->Data()->ID : 0;
        auto info = std::make_unique<TNodeInfo>();
        info->NodeKind = kind;
        info->Title = std::string(title);
        info->Link = std::string(link);
        info->LineNo = lineNo != -1 ? lineNo : NextLineNo(tree, parent);
        std::string sql;
        std::vector<SQLParam> values;
        std::string caption;
        int image = NodeKindImage(kind);
        switch (NodeKindRow(kind)) {
        case TNodeRow::Channel:
            info->ID = key != -1 ? key : dm.NextChannelId();
            info->IsChannel = kind == TNodeKind::Channel;
            info->DownTime = updateTime;
            info->Description = std::string(description);
            info->Interval = settings.ApplyAllChannel ? settings.TTL : 120;
            info->MaxNews = 500;
            info->AutoUpdate = true;
            info->IconIndex = -1;
            // The line number goes with the row, so that the next start shows the channel
            // where the tree shows it now.
            sql = "Insert into Channel(Channel_id,Group_ID,title,link,autoupdate,maxNews,"
                  "Interval,downtime,description,kind,line_No) values(?,?,?,?,1,?,?,?,?,?,?)";
            values = {info->ID,           parentKey,      Stored(title),       Stored(link),
                      info->MaxNews,      info->Interval, SQLTime(updateTime), Stored(description),
                      StoredNumber(kind), info->LineNo};
            caption = Caption(info->Title, 0, 0);
            image = kChannelImage;
            break;
        case TNodeRow::NewsBin:
            // Folders and favorites share one key sequence.
            info->ID = key != -1 ? key : dm.NextGroupId();
            sql = "Insert into NewsBin(bin_id,parent_id,title,link,description,kind,line_no,"
                  "downtime,ifread) values(?,?,?,?,?,?,0,0,'N')";
            values = {info->ID,     parentKey,     Stored(title),
                      Stored(link), Stored(title), StoredNumber(kind)};
            caption = info->Title;
            break;
        case TNodeRow::ChannelGroup:
            info->ID = key != -1 ? key : dm.NextGroupId();
            image = NodeImage(kind, info->ID);
            sql = "Insert into ChannelGroup(Group_ID,Parent_id,Title,Link,Line_No,Kind) "
                  "values(?,?,?,?,?,?)";
            values = {info->ID,     parentKey,    Stored(title),
                      Stored(link), info->LineNo, StoredNumber(kind)};
            caption = Caption(info->Title, 0);
            break;
        }
        if (node.direct)
            dm.DB().SQLExec(sql, values);
        else
            QueueStatement(dm, std::move(sql), std::move(values));
        return tree.Insert(parent, AppendIndex(tree, parent, kind), std::move(info),
                           std::move(caption), image);
    } catch (const std::exception&) {
        LogDroppedError("channel tree", "node row not written, the node is not added");
        return nullptr;
    }
}

int NextLineNo(const TChannelTree& tree, const TTreeNode* parent) {
    int highest = 0;
    const int count = parent ? parent->Count() : tree.Count();
    for (int i = 0; i < count; ++i) {
        const TTreeNode* sibling = parent ? parent->Item(i) : tree.TopItem(i);
        const TNodeInfo* info = sibling->Data();
        // The favorites keep their own order and always come last.
        if (info && NodeKindRow(info->NodeKind) != TNodeRow::NewsBin)
            highest = std::max(highest, info->LineNo);
    }
    return highest + 1;
}

int AppendIndex(const TChannelTree& tree, const TTreeNode* parent, TNodeKind kind) {
    int index = parent ? parent->Count() : tree.Count();
    if (!parent && NodeKindRow(kind) != TNodeRow::NewsBin) {
        while (index > 0 && tree.TopItem(index - 1)->Data() &&
               NodeKindRow(tree.TopItem(index - 1)->Data()->NodeKind) == TNodeRow::NewsBin)
            --index;
    }
    return index;
}

void SaveNodeProperties(TDataModule& dm, const TTreeNode* node) {
    if (!node || !node->Data())
        return;
    const TNodeInfo& info = *node->Data();
    switch (NodeKindRow(info.NodeKind)) {
    case TNodeRow::Channel:
        QueueStatement(dm,
                       "Update Channel set title=?,description=?,link=?,interval=?,maxnews=?,"
                       "autoupdate=? where Channel_id=?",
                       {Stored(info.Title), Stored(info.Description), Stored(info.Link),
                        info.Interval, info.MaxNews, BoolToInt(info.AutoUpdate), info.ID});
        break;
    case TNodeRow::ChannelGroup:
        QueueStatement(
            dm, "Update ChannelGroup set title=?,link=?,kind=? where Group_id=?",
            {Stored(info.Title), Stored(info.Link), StoredNumber(info.NodeKind), info.ID});
        break;
    case TNodeRow::NewsBin:
        QueueStatement(dm, "Update NewsBin set title=?,link=?,description=? where bin_id=?",
                       {Stored(info.Title), Stored(info.Link), Stored(info.Title), info.ID});
        break;
    }
}

void AddNewToAncestors(TTreeNode* node, int count) {
    if (!node)
        return;
    std::lock_guard guard(NewItemLock());
    for (TTreeNode* up = node->Parent(); up; up = up->Parent()) {
        TNodeInfo* info = up->Data();
        if (!info)
            continue;
        info->NewCount += count;
        if (!up->Expanded()) {
            const int image = info->NewCount > 0 ? kNewItemsImage : NodeKindImage(info->NodeKind);
            if (up->ImageIndex() != image)
                up->SetImage(image);
        }
    }
}

void ClearChannelTree(TChannelTree& tree) {
    tree.Clear();
}

int CountSubNodes(const TTreeNode* node) {
    if (!node)
        return 0;
    int count = node->Count();
    for (int i = 0; i < node->Count(); ++i)
        count += CountSubNodes(node->Item(i));
    return count;
}

int LabelCount(TliteDB& db, std::int64_t key) {
    const char mark = key == kGreenLabelKey ? 'G' : key == kBlueLabelKey ? 'B' : 'R';
    return CountOf(db, "select Count(*) from News where mark=?", {SQLChar(mark)}).value_or(0);
}

void SaveTreeCounts(const TChannelTree& tree, const std::string& homeFolder) {
    if (homeFolder.empty())
        throw Error("The counts of the channel tree need a home folder");
    std::string content;
    tree.ForEach([&](TTreeNode& node) {
        const TNodeInfo* info = node.Data();
        if (!info)
            return;
        content += std::to_string(info->Total);
        content += ';';
        content += std::to_string(info->ReadCount);
        content += ';';
        content += std::to_string(StoredNumber(info->NodeKind));
        content += ';';
        content += std::to_string(info->ID);
        content += '\n';
    });
    const std::string path = TreeCountsFileName(homeFolder);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!ForceDirectories(folder))
        throw Error("Can't create " + folder);
    WriteFileAtomically(path, content);
}

const TTreeNode* AccountNodeOf(const TTreeNode* node) {
    for (const TTreeNode* up = node; up; up = up->Parent())
        if (up->Data() && up->Data()->NodeKind == TNodeKind::Account)
            return up;
    return nullptr;
}

TStarredScope StarredNodeScope(const TTreeNode* parent) {
    const TNodeInfo* info = parent ? parent->Data() : nullptr;
    if (info && info->NodeKind == TNodeKind::Account)
        return {info->ID};
    return {};
}

TTreeNode* FindStarredNode(const TChannelTree& tree, std::int64_t accountId) {
    if (accountId == 0) {
        for (int i = 0; i < tree.Count(); ++i) {
            TTreeNode* node = tree.TopItem(i);
            if (node->Data() && node->Data()->NodeKind == TNodeKind::Starred)
                return node;
        }
        return nullptr;
    }
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (info && info->NodeKind == TNodeKind::Starred &&
            StarredNodeScope(node->Parent()).accountId == accountId)
            return node;
    }
    return nullptr;
}

TTreeNode* FindNodeByID(const TChannelTree& tree, std::int64_t id, bool isChannel) {
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (info && info->ID == id && info->IsChannel == isChannel)
            return node;
    }
    return nullptr;
}

std::string NodePath(const TTreeNode* node) {
    std::vector<const TTreeNode*> chain;
    for (const TTreeNode* up = node; up; up = up->Parent())
        chain.push_back(up);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += FolderName((*it)->Data() ? (*it)->Data()->Title : std::string());
        path += '/';
    }
    return path;
}

std::string NodeDownloadFolder(const std::string& homeFolder, const TTreeNode* node) {
    return EnsureTrailingSlash(homeFolder) + "DownLoad/" + NodePath(node);
}

void RecountMarkNodes(TChannelTree& tree, TDataModule& dm) {
    TliteDB& db = dm.DB();
    for (TTreeNode* node : tree.Items()) {
        TNodeInfo* info = node->Data();
        if (!info)
            continue;
        if (info->NodeKind == TNodeKind::Label && info->ID != kLabelGroupKey) {
            const int before = info->Total;
            const int total = LabelCount(db, info->ID);
            if (total == before)
                continue;
            tree.SetCounts(node, total, total);
            tree.AddToAncestorTotals(node, total - before, false);
        } else if (info->NodeKind == TNodeKind::Starred) {
            const TStarredCounts counts = CountStarred(db, StarredNodeScope(node->Parent()));
            tree.SetCounts(node, counts.total, counts.read);
        }
    }
}

void RecountChannelTree(TChannelTree& tree, TDataModule& dm, const std::function<void()>& step) {
    const std::vector<TTreeNode*> items = tree.Items();
    tree.BeginUpdate();
    try {
        for (TTreeNode* node : items) {
            TNodeInfo* info = node->Data();
            const TNodeKind kind = info->NodeKind;
            if (kind == TNodeKind::Channel || kind == TNodeKind::Watch ||
                kind == TNodeKind::Label || kind == TNodeKind::Starred) {
                tree.SetCounts(node, 0, 0);
            } else {
                // Folders show their plain title until news below them count, as after loading.
                info->Total = 0;
                info->ReadCount = 0;
                node->SetText(info->Title);
            }
            if (step)
                step();
        }
        TliteDB& db = dm.DB();
        for (TTreeNode* node : items) {
            TNodeInfo* info = node->Data();
            if (info->NodeKind == TNodeKind::Channel || info->NodeKind == TNodeKind::Watch) {
                // One channel at a time, so that `step` keeps the window answering between
                // them; counting all at once would be one long block.
                CountChannel(db, *info);
                tree.SetCounts(node, info->Total, info->ReadCount);
                if (info->Unread() != 0)
                    tree.AddToAncestorTotals(node, info->Unread(), false);
            } else if (info->NodeKind == TNodeKind::Label && info->ID != kLabelGroupKey) {
                const int total = LabelCount(db, info->ID);
                tree.SetCounts(node, total, total);
                tree.AddToAncestorTotals(node, total, false);
            } else if (info->NodeKind == TNodeKind::Starred) {
                const TStarredCounts counts = CountStarred(db, StarredNodeScope(node->Parent()));
                tree.SetCounts(node, counts.total, counts.read);
            }
            if (step)
                step();
        }
    } catch (...) {
        tree.EndUpdate();
        throw;
    }
    tree.EndUpdate();
}

} // namespace tw
