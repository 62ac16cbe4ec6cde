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

#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unistd.h>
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
void QueueStatement(TDM& dm, std::string sql, std::vector<SQLParam> values) {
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
        const std::string sql = "select Count(*) from News where " + info.Link;
        total = CountOf(db, sql, {});
        read = CountOf(db, sql + " and ifRead='Y'", {});
    } else if (info.NodeKind == TNodeKind::Watch) {
        const TWatchCondition watch = WatchCondition(info.ID, {});
        total = CountOf(db, "select Count(*) from News where " + watch.sql, watch.values);
        read = CountOf(db, "select Count(*) from News where " + watch.sql + " and ifRead='Y'",
                       watch.values);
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

std::string Caption(std::string_view title, int first) {
    return std::string(title) + "(" + std::to_string(first) + ")";
}

std::string Caption(std::string_view title, int first, int second) {
    return std::string(title) + "(" + std::to_string(first) + "/" + std::to_string(second) + ")";
}

class TreeLoader {
public:
    TreeLoader(TChannelTree& tree, TDM& dm, const TTreeLoadOptions& options, bool cacheValid)
        : tree_(tree), db_(dm.DB()), withCounts_(options.withCounts),
          groupsOnly_(options.groupsOnly), excludeSpecial_(options.excludeSpecial),
          cacheValid_(cacheValid) {}

    void AddGroups(TTreeNode* parent, std::int64_t parentKey) {
        const char* sql =
            parentKey == 0 && excludeSpecial_
                ? "select Group_ID,title,link,kind,line_No from ChannelGroup where Parent_id=? "
                  "and Group_id<>1 and Group_id<>10 Order by Line_No"
                : "select Group_ID,title,link,kind,line_No from ChannelGroup where Parent_id=? "
                  "Order by Line_No";
        const auto rows = db_.SQLQuery(sql, {parentKey});
        for (const TRowData& row : *rows) {
            const std::int64_t key = row.AsInteger(0);
            // A store whose folders form a loop (a folder below itself) would otherwise never
            // finish loading; each folder is shown once.
            if (!seenGroups_.insert(key).second)
                continue;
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
            const int image = NodeKindImage(info->NodeKind);
            std::string caption = info->Title;
            TTreeNode* node = tree_.AddChild(parent, std::move(info), std::move(caption), image);
            if (withCounts_ && isLabel) {
                tree_.RefreshCaption(node);
                tree_.AddToAncestorTotals(node, node->Data()->Total, false);
            }
            AddGroups(node, key);
            if (!groupsOnly_)
                AddChannels(node, key);
        }
    }

    void AddChannels(TTreeNode* parent, std::int64_t groupKey) {
        const auto rows = db_.SQLQuery(
            "select Channel_id,title,link,description,downtime,autoupdate,interval,maxnews,"
            "line_No,kind,content from Channel where Group_ID=? Order by Line_No",
            {groupKey});
        for (const TRowData& row : *rows) {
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
            info->ContentLen = static_cast<int>(row.AsInteger(10));
            info->IconIndex = -1;
            // With a valid cache a channel's counts come from the cache after loading; watches
            // are always counted.
            if (withCounts_ && !(info->NodeKind == TNodeKind::Channel && cacheValid_))
                CountChannel(db_, *info);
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
    }

private:
    TChannelTree& tree_;
    TliteDB& db_;
    bool withCounts_;
    bool groupsOnly_;
    bool excludeSpecial_;
    bool cacheValid_;
    std::unordered_set<std::int64_t> seenGroups_;
};

// Sets Total and ReadCount of node i from line i of the cache, then recomputes every folder
// from its children, last node first so that each child is final before its parent.
void ApplyCountsCache(TChannelTree& tree, const std::string& content) {
    std::vector<std::string_view> lines;
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    const std::vector<TTreeNode*> items = tree.Items();
    for (size_t i = 0; i < lines.size() && i < items.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t separator = line.find(';');
        tree.SetCounts(
            items[i], IntegerOrZero(line.substr(0, separator)),
            separator == std::string_view::npos ? 0 : IntegerOrZero(line.substr(separator + 1)));
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TTreeNode* node = *it;
        TNodeInfo* info = node->Data();
        if (info->NodeKind == TNodeKind::Group || info->NodeKind == TNodeKind::OutlineGroup ||
            info->NodeKind == TNodeKind::WebSearch || info->NodeKind == TNodeKind::WatchGroup) {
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

void LoadChannelTree(TChannelTree& tree, TDM& dm, const TTreeSettings& settings,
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
        TreeLoader loader(tree, dm, options, cacheValid);
        loader.AddGroups(nullptr, 0);
        if (!options.groupsOnly)
            loader.AddChannels(nullptr, 0);
        if (cacheValid && options.withCounts) {
            if (auto content = ReadWholeFile(TreeCountsFileName(settings.HomeFolder)))
                ApplyCountsCache(tree, *content);
            // The cache serves one start: from here on the counts live in the tree and only
            // a normal exit writes them back. A run that ends any other way (a crash, kill)
            // leaves no cache, so the next start counts from the store instead of showing
            // counts older than the store's last change.
            InvalidateTreeCounts(settings.HomeFolder);
        }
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

void LoadChannelTree(TChannelTree& tree, TDM& dm, const TGlobal& global,
                     const TTreeLoadOptions& options) {
    LoadChannelTree(tree, dm, TreeSettingsOf(global), options);
}

TTreeNode* AddTreeNode(TDM& dm, const TTreeSettings& settings, TChannelTree& tree,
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
        info->LineNo = lineNo != -1 ? lineNo : (parent ? parent->Count() : tree.NodeCount()) + 1;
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
            sql = "Insert into Channel(Channel_id,Group_ID,title,link,autoupdate,maxNews,"
                  "Interval,downtime,description,kind) values(?,?,?,?,1,?,?,?,?,?)";
            values = {info->ID,          parentKey,      Stored(title),       Stored(link),
                      info->MaxNews,     info->Interval, SQLTime(updateTime), Stored(description),
                      StoredNumber(kind)};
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
        return tree.AddChild(parent, std::move(info), std::move(caption), image);
    } catch (const std::exception&) {
        LogDroppedError("channel tree", "node row not written, the node is not added");
        return nullptr;
    }
}

void SaveNodeProperties(TDM& dm, const TTreeNode* node) {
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
        content += std::to_string(info ? info->Total : 0);
        content += ';';
        content += std::to_string(info ? info->ReadCount : 0);
        content += '\n';
    });
    const std::string path = TreeCountsFileName(homeFolder);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!ForceDirectories(folder))
        throw Error("Can't create " + folder);
    WriteFileAtomically(path, content);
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

void RecountChannelTree(TChannelTree& tree, TDM& dm, const std::function<void()>& step) {
    const std::vector<TTreeNode*> items = tree.Items();
    tree.BeginUpdate();
    try {
        for (TTreeNode* node : items) {
            TNodeInfo* info = node->Data();
            const TNodeKind kind = info->NodeKind;
            if (kind == TNodeKind::Channel || kind == TNodeKind::Watch ||
                kind == TNodeKind::Label) {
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
                CountChannel(db, *info);
                tree.SetCounts(node, info->Total, info->ReadCount);
                if (info->Unread() != 0)
                    tree.AddToAncestorTotals(node, info->Unread(), false);
            } else if (info->NodeKind == TNodeKind::Label && info->ID != kLabelGroupKey) {
                const int total = LabelCount(db, info->ID);
                tree.SetCounts(node, total, total);
                tree.AddToAncestorTotals(node, total, false);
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
