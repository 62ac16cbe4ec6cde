// The commands that change stored news items: read state of one item, of a page, of a link
// and of all news below a node; labels; hiding; clearing a channel, a branch or the whole
// store; the default labels; and the lookups of the reading pane's label and mail links.
// Every change shows at once in the list's records and the tree's counts; the stored rows
// follow when the SQL worker runs the queued statements.
#include "browse/news_commands.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/news_list.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_story.h"
#include "store/quote_sql.h"
#include "store/starred_items.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tw {
namespace {

// False for a null node or one without data; folders, labels and the other kinds do not keep read
// counts of their own.
bool ChannelOrWatch(const TTreeNode* node) {
    return node && node->Data() &&
           (node->Data()->NodeKind == TNodeKind::Channel ||
            node->Data()->NodeKind == TNodeKind::Watch);
}

// The first "%s" of a language text replaced by `value` (a translated text is never used as a
// printf format).
std::string FillFirst(std::string text, std::string_view value) {
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Holds the SQL worker back for a direct write on the shared connection.
class PausedWorker {
public:
    // Pauses on construction and resumes on destruction, so the worker stays held for exactly the
    // scope of the object, also when the write throws. Copying is deleted so that only one resume
    // follows each pause.
    explicit PausedWorker(TStatementSink& queue) : queue_(queue) { queue_.PauseSqlWorker(); }
    ~PausedWorker() { queue_.ResumeSqlWorker(); }
    PausedWorker(const PausedWorker&) = delete;
    PausedWorker& operator=(const PausedWorker&) = delete;

private:
    TStatementSink& queue_;
};

} // namespace

// When a folder is listed, the item's channel is returned only if the folder is one of that
// channel's ancestors; a channel found elsewhere in the tree gives nullptr.
TTreeNode* TNewsCommands::ReadCountNode(const TItemInfo& item) const {
    // The counts of the node whose news the list holds; a search result or a list the tree
    // selection no longer matches belongs to no node, and reading in it counts nowhere.
    TTreeNode* listNode = list_.ListNode();
    if (!list_.ShowsListNode() || !listNode || !listNode->Data())
        return nullptr;
    if (ChannelOrWatch(listNode))
        return listNode;
    // A folder's list holds the news of its channels: each counts in its own channel.
    const TNodeKind kind = listNode->Data()->NodeKind;
    if ((kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup ||
         kind == TNodeKind::WebSearch) &&
        item.Source == kNewsSource && item.ChannelID != 0) {
        TTreeNode* channel = FindNodeByID(tree_, item.ChannelID, true);
        for (TTreeNode* up = channel ? channel->Parent() : nullptr; up; up = up->Parent())
            if (up == listNode)
                return channel;
    }
    return nullptr;
}

// Only an unread item changes. The list record is updated first, then the update for the item's
// own table (favorites or news) is queued with the worker started. The node's read count rises by
// one and its ancestors' unread totals fall by one. After that, the Starred count and the story's
// copies follow.
void TNewsCommands::MarkItemRead(TNewsListItem* item) {
    if (!item || item->Data()->ReadFlag != kUnread)
        return;
    TItemInfo& info = *item->Data();
    info.ReadFlag = kRead;
    model_.RefreshItem(item);
    if (info.Source == kFavoritesSource)
        list_.Queue().QueueSQL("Update newsbin set ifread='Y' where bin_id=? ", {info.NewsID},
                               true);
    else
        list_.Queue().QueueSQL("Update news set ifread='Y' where New_ID=? ", {info.NewsID}, true);
    if (TTreeNode* node = ReadCountNode(info)) {
        tree_.AddCounts(node, 0, 1);
        tree_.AddToAncestorTotals(node, -1, false);
    }
    MoveStarredCounts(info, 0, 1);
    SpreadItemRead(info, true);
}

// The reverse of MarkItemRead, except that the copies are spread before the counts. A hidden item
// returns right after that, so its node's and Starred counts stay as they were.
void TNewsCommands::MarkItemUnread(TNewsListItem* item) {
    if (!item || item->Data()->ReadFlag == kUnread)
        return;
    TItemInfo& info = *item->Data();
    info.ReadFlag = kUnread;
    model_.RefreshItem(item);
    if (info.Source == kFavoritesSource)
        list_.Queue().QueueSQL("Update newsbin set ifread='N' where bin_id=? ", {info.NewsID},
                               true);
    else
        list_.Queue().QueueSQL("Update news set ifread='N' where New_ID=? ", {info.NewsID}, true);
    SpreadItemRead(info, false);
    // A hidden item counts nowhere.
    if (info.Mark == kHiddenMark)
        return;
    if (TTreeNode* node = ReadCountNode(info)) {
        tree_.AddCounts(node, 0, -1);
        tree_.AddToAncestorTotals(node, 1, false);
    }
    MoveStarredCounts(info, 0, -1);
}

void TNewsCommands::MarkSelectedItem(bool read) {
    TNewsListItem* item = model_.Selected();
    if (read)
        MarkItemRead(item);
    else
        MarkItemUnread(item);
}

// Hidden unread items are passed over. A negative position starts at the top, and a position past
// the end finds nothing.
bool TNewsCommands::ShowFirstUnreadFrom(int position) {
    for (int i = std::max(0, position); i < model_.Count(); ++i) {
        TNewsListItem* item = model_.Item(i);
        if (item->State().ReadFlag == kUnread && item->State().Mark != kHiddenMark) {
            list_.OpenItemAt(i);
            return true;
        }
    }
    return false;
}

bool TNewsCommands::ShowLastUnreadFrom(int position) {
    // A position past the end starts at the last row; an empty list gives -1, and the loop does
    // not run.
    for (int i = std::min(position, model_.Count() - 1); i >= 0; --i) {
        TNewsListItem* item = model_.Item(i);
        if (item->State().ReadFlag == kUnread && item->State().Mark != kHiddenMark) {
            list_.OpenItemAt(i);
            return true;
        }
    }
    return false;
}

void TNewsCommands::ToggleSelectedRead() {
    TNewsListItem* item = model_.Selected();
    if (!item)
        return;
    if (item->Data()->ReadFlag == kUnread)
        MarkItemRead(item);
    else
        MarkItemUnread(item);
}

// The list is searched first, from the row above the selection. Then the tree is searched
// backwards with wrap-around.
TNewsCommands::TNextUnread TNewsCommands::PriorUnread() {
    if (model_.SelectedIndex() > 0 && ShowLastUnreadFrom(model_.SelectedIndex() - 1))
        return TNextUnread::InList;
    // The channels before the listed node in the tree's order, then from the bottom; bounded
    // by the number of nodes.
    const std::vector<TTreeNode*> flat = tree_.Items();
    if (flat.empty())
        return TNextUnread::None;
    const auto from = std::find(flat.begin(), flat.end(), list_.ListNode());
    const size_t start =
        from == flat.end() ? flat.size() : static_cast<size_t>(from - flat.begin());
    for (size_t step = 1; step <= flat.size(); ++step) {
        // Steps backwards with wrap-around. Example: 5 nodes and the listed node at 2 visit 1, 0,
        // 4, 3, then 2, which is skipped. When the listed node is not in the tree, start is 5 and
        // the walk begins at the bottom node, 4.
        TTreeNode* node = flat[(start + flat.size() * 2 - step) % flat.size()];
        const TNodeInfo* info = node->Data();
        if (node == list_.ListNode() || !info || !info->IsChannel || info->Unread() <= 0)
            continue;
        tree_.Select(node);
        // A channel whose load fails is passed over. The tree selection has already moved to it,
        // though.
        if (!list_.LoadNewsList(node, BuildFilterCondition(list_.Filter(), info->NodeKind, Today()),
                                {}))
            continue;
        if (ShowLastUnreadFrom(model_.Count() - 1))
            return TNextUnread::OtherChannel;
    }
    return TNextUnread::None;
}

// Searches the list below the selection first. Then it searches the tree from the node after the
// listed one, wrapping to the top, and opens the first unread item of the first channel that loads
// and shows one.
TNewsCommands::TNextUnread TNewsCommands::NextUnread() {
    if (ShowFirstUnreadFrom(model_.SelectedIndex() + 1))
        return TNextUnread::InList;
    // The channels after the listed node in the tree's order, then from the top; each is
    // loaded through the filter bar. Bounded by the number of nodes.
    const std::vector<TTreeNode*> flat = tree_.Items();
    const auto from = std::find(flat.begin(), flat.end(), list_.ListNode());
    // When the listed node is not in the tree, the walk starts at the top node.
    const size_t start = from == flat.end() ? 0 : static_cast<size_t>(from - flat.begin()) + 1;
    for (size_t step = 0; step < flat.size(); ++step) {
        TTreeNode* node = flat[(start + step) % flat.size()];
        const TNodeInfo* info = node->Data();
        if (node == list_.ListNode() || !info || !info->IsChannel || info->Unread() <= 0)
            continue;
        tree_.Select(node);
        if (!list_.LoadNewsList(node, BuildFilterCondition(list_.Filter(), info->NodeKind, Today()),
                                {}))
            continue;
        if (ShowFirstUnreadFrom(0))
            return TNextUnread::OtherChannel;
    }
    return TNextUnread::None;
}

// A node with children is handled by recursing into each child; the node itself queues nothing.
// Only leaf channels and watches queue a statement, and other kinds return with their counts
// untouched.
void TNewsCommands::MarkAllNews(TTreeNode* node, bool read) {
    if (!node || !node->Data())
        return;
    if (node->HasChildren()) {
        for (int i = 0; i < node->Count(); ++i)
            MarkAllNews(node->Item(i), read);
        return;
    }
    TNodeInfo& info = *node->Data();
    std::string sql;
    std::vector<SQLParam> values;
    if (info.NodeKind == TNodeKind::Watch) {
        TWatchCondition watch = WatchCondition(info.ID, info.Link);
        sql = read ? "Update News set ifRead='Y' where " : "Update News set ifRead='N' where ";
        sql += watch.sql;
        values = std::move(watch.values);
    } else if (info.NodeKind == TNodeKind::Channel) {
        sql = read ? "Update News set ifRead='Y' where Channel_id=?"
                   : "Update news set ifRead='N' where Channel_id=?";
        values.emplace_back(info.ID);
    } else {
        return;
    }
    // Example: Total 10 and ReadCount 4 give, when marking read, a change of -6 for the ancestors'
    // unread totals and a read count of 10. When marking unread, they give +4 and 0.
    const int change = read ? -(info.Total - info.ReadCount) : info.ReadCount;
    const int readCount = read ? info.Total : 0;
    // The Starred count is moved before the statement is queued: it counts the rows whose flag is
    // still the old one.
    if (info.NodeKind == TNodeKind::Channel)
        MoveStarredCountsOfChannel(info, read);
    list_.Queue().QueueSQL(std::move(sql), std::move(values), true);
    if (info.NodeKind == TNodeKind::Channel)
        SpreadChannelRead(info, read);
    list_.RememberMarkAll(info, read ? kRead : kUnread);
    // One change for the whole list: a change per item costs the view a repaint per item.
    if (node == list_.ListNode() && list_.ShowsListNode())
        model_.SetAllReadFlags(read ? kRead : kUnread);
    tree_.SetCounts(node, info.Total, readCount);
    tree_.AddToAncestorTotals(node, change, false);
}

// Changed counts of zero or less, and channels not in the tree, change nothing.
void TNewsCommands::MoveCopyCounts(std::int64_t channelId, int changed, bool read) {
    TTreeNode* node = FindNodeByID(tree_, channelId, true);
    if (!node || !node->Data() || changed <= 0)
        return;
    const TNodeInfo& channel = *node->Data();
    // The counts follow the store's rows as they were read; a mark of the same copies still
    // on its way there must not push them past the channel's total.
    const int moved = std::min(changed, read ? channel.Total - channel.ReadCount : channel.ReadCount);
    if (moved <= 0)
        return;
    tree_.AddCounts(node, 0, read ? moved : -moved);
    tree_.AddToAncestorTotals(node, read ? -moved : moved, false);
}

// Runs only when stories are merged, and only for items from the news table. The copies are read
// directly from the store. Copies already in the wanted state are skipped. If no copy changes, no
// statement is queued; otherwise one statement updates them all.
void TNewsCommands::SpreadItemRead(const TItemInfo& item, bool read) {
    if (!list_.MergeStories || item.Source != kNewsSource)
        return;
    std::vector<TStoryCopy> copies;
    try {
        copies = StoryCopies(dm_.DB(), item.NewsID);
    } catch (const std::exception&) {
        LogDroppedError("news commands", "the copies of a story not read, none marked");
        return;
    }
    bool changed = false;
    for (const TStoryCopy& copy : copies) {
        if (copy.read == read)
            continue;
        changed = true;
        // A copy the list shows (a watch's, a label's) follows at once.
        if (TNewsListItem* shown = list_.FindListItemByID(copy.newsId);
            shown && shown->Data()->Source == kNewsSource) {
            shown->Data()->ReadFlag = read ? kRead : kUnread;
            model_.RefreshItem(shown);
        }
        // A hidden copy counts in no channel, so its channel's counts stay.
        if (copy.mark != kHiddenMark)
            MoveCopyCounts(copy.channelId, 1, read);
    }
    if (!changed)
        return;
    const SQLParam flag = SQLChar(read ? kRead : kUnread);
    list_.Queue().QueueSQL(std::string(SpreadItemReadSQL()), {flag, flag, item.NewsID}, true);
}

// The per-channel changes are read from the store before the statement is queued, while the copies
// still hold their old flags. Each affected channel's counts then move through MoveCopyCounts,
// which caps them at that channel's totals.
void TNewsCommands::SpreadChannelRead(const TNodeInfo& channel, bool read) {
    if (!list_.MergeStories)
        return;
    std::vector<TStoryChannelChange> changes;
    try {
        changes = ChannelSpreadChanges(dm_.DB(), channel.ID, read);
    } catch (const std::exception&) {
        LogDroppedError("news commands", "the copies of a channel's stories not read, none marked");
        return;
    }
    if (changes.empty())
        return;
    for (const TStoryChannelChange& change : changes)
        MoveCopyCounts(change.channelId, change.changed, read);
    const SQLParam flag = SQLChar(read ? kRead : kUnread);
    list_.Queue().QueueSQL(std::string(SpreadChannelReadSQL()), {flag, flag, channel.ID}, true);
}

// Queued without starting the worker, so callers start it once after their changes.
void TNewsCommands::QueueMarkStatement(char mark, std::int64_t newsId) {
    list_.Queue().QueueSQL("Update News set mark=? where New_ID=?", {SQLChar(mark), newsId}, false);
}

// Only the red, green and blue marks have a label node. A change between two other marks, such as
// no mark to hidden, moves nothing. The nodes are gathered during the walk, and their counts are
// changed after it.
void TNewsCommands::MoveLabelCount(char from, char to) {
    if (from == to)
        return;
    auto labelKey = [](char mark) -> std::int64_t {
        switch (mark) {
        case kRedMark:
            return kRedLabelKey;
        case kGreenMark:
            return kGreenLabelKey;
        case kBlueMark:
            return kBlueLabelKey;
        default:
            return -1;
        }
    };
    const std::int64_t fromKey = labelKey(from);
    const std::int64_t toKey = labelKey(to);
    if (fromKey == -1 && toKey == -1)
        return;
    std::vector<std::pair<TTreeNode*, int>> changes;
    tree_.ForEach([&](TTreeNode& node) {
        const TNodeInfo* info = node.Data();
        if (!info || info->NodeKind != TNodeKind::Label || info->ID == kLabelGroupKey)
            return;
        if (info->ID == fromKey)
            changes.emplace_back(&node, -1);
        else if (info->ID == toKey)
            changes.emplace_back(&node, 1);
    });
    // A label's items all count as read in its caption: total and read move together.
    for (const auto& [node, change] : changes) {
        tree_.AddCounts(node, change, change);
        tree_.AddToAncestorTotals(node, change, false);
    }
}

// Applies only to a news item whose mark differs: the label counts move first, while the item
// still has its old mark, then the record changes, the statement is queued and the worker is
// started.
void TNewsCommands::SetItemLabel(char mark) {
    TNewsListItem* item = model_.Selected();
    if (!item || item->Data()->Source != kNewsSource || item->Data()->Mark == mark)
        return;
    MoveLabelCount(item->Data()->Mark, mark);
    item->Data()->Mark = mark;
    model_.RefreshItem(item);
    QueueMarkStatement(mark, item->Data()->NewsID);
    list_.Queue().StartSqlWorker();
}

// Uses the target noted by FindItemMark. An id of -1 with no item queues nothing, but the worker
// is still started.
void TNewsCommands::SetTargetLabel(char mark) {
    // A reload may have reused the remembered item for another row; then only the id holds.
    TNewsListItem* item = labelTargetItem_;
    if (item && item->Data()->NewsID != labelTargetId_)
        item = nullptr;
    if (item) {
        if (item->Data()->Mark != mark) {
            MoveLabelCount(item->Data()->Mark, mark);
            item->Data()->Mark = mark;
            model_.RefreshItem(item);
            QueueMarkStatement(mark, item->Data()->NewsID);
        }
    } else if (labelTargetId_ != -1) {
        // The item is not in the list: its stored mark says which label loses it.
        const std::string stored =
            dm_.DB().SQLValue("select mark from News where New_ID=?", {labelTargetId_}, "");
        // A missing row or an empty mark counts as no mark.
        MoveLabelCount(stored.empty() ? kNoMark : stored.front(), mark);
        QueueMarkStatement(mark, labelTargetId_);
    }
    list_.Queue().StartSqlWorker();
}

// A favorite is deleted from its table and leaves the list only when a favorites page is listed. A
// news item becomes hidden and leaves the list only when a channel's own list is shown. An item
// already hidden changes nothing.
void TNewsCommands::HideNewsItem() {
    const int position = model_.SelectedIndex();
    TNewsListItem* item = model_.Selected();
    if (!item)
        return;
    TItemInfo& info = *item->Data();
    const bool wasRead = info.ReadFlag != kUnread;
    TTreeNode* listNode = list_.ListNode();
    if (info.Source == kFavoritesSource) {
        list_.Queue().QueueSQL("delete from Newsbin where bin_id=?", {info.NewsID}, true);
        if (listNode && listNode->Data() &&
            (listNode->Data()->NodeKind == TNodeKind::FavoriteRoot ||
             listNode->Data()->NodeKind == TNodeKind::FavoriteFolder)) {
            // The true flag here, against false for news, is passed only for favorites nodes.
            tree_.AddCounts(listNode, -1, wasRead ? -1 : 0);
            tree_.AddToAncestorTotals(listNode, -1, true);
            model_.Remove(position);
        }
    } else if (info.Mark != kHiddenMark) {
        MoveLabelCount(info.Mark, kHiddenMark);
        info.Mark = kHiddenMark;
        model_.RefreshItem(item);
        list_.Queue().QueueSQL("Update News set mark='H' where New_ID=?", {info.NewsID}, true);
        if (list_.ShowsListNode() && listNode && listNode->Data() &&
            listNode->Data()->NodeKind == TNodeKind::Channel) {
            tree_.AddCounts(listNode, -1, wasRead ? -1 : 0);
            // A read item was not in the ancestors' unread totals, so only an unread one lowers
            // them.
            if (!wasRead)
                tree_.AddToAncestorTotals(listNode, -1, false);
            model_.Remove(position);
        }
    } else {
        return;
    }
    // The selection stays at the same row, or moves to the last row when the removed item was at
    // the end.
    if (!model_.Empty())
        model_.Select(std::min(position, model_.Count() - 1));
}

// Both statements are queued without starting the worker, so callers start it after queuing. The
// node's download time and content length are zeroed at once to match.
void TNewsCommands::QueueChannelClear(TTreeNode& node) {
    TNodeInfo& info = *node.Data();
    list_.Queue().QueueSQL("Delete from News where Channel_id=?", {info.ID}, false);
    list_.Queue().QueueSQL("Update Channel set downtime=0,content=0 where Channel_id=?", {info.ID},
                           false);
    info.DownTime = 0;
    info.ContentLen = 0;
}

// Every node reached is set to 0 and 0, folders after their children. Leaves other than channels
// are left as they are.
void TNewsCommands::ClearSubtree(TTreeNode* node) {
    if (!node || !node->Data())
        return;
    if (node->HasChildren()) {
        for (int i = 0; i < node->Count(); ++i)
            ClearSubtree(node->Item(i));
        tree_.SetCounts(node, 0, 0);
    } else if (node->Data()->NodeKind == TNodeKind::Channel) {
        QueueChannelClear(*node);
        tree_.SetCounts(node, 0, 0);
    }
}

// `model_` is taken from the list once, so the list must outlive this object.
TNewsCommands::TNewsCommands(TDataModule& dm, TChannelTree& tree, TNewsList& list)
    : dm_(dm), tree_(tree), list_(list), model_(list.Model()) {}

// Keeps FindItemMark's remembered item from pointing at a removed row; SetTargetLabel then falls
// back to the id.
void TNewsCommands::ItemRemoving(const TNewsListItem* item) {
    if (labelTargetItem_ == item)
        labelTargetItem_ = nullptr;
}

// Without a node, the marker is replaced by an empty text.
std::string ClearNewsQuestion(const TTreeNode* node) {
    const std::string title = node && node->Data() ? node->Data()->Title + "'s" : std::string();
    return FillFirst(LangText("Message", "T2071", "Are you sure clear %s all news items?"), title);
}

// A null node clears the whole store at once. A lone channel queues its clear and subtracts its
// unread count from its ancestors. A folder clears each channel below it, then subtracts its own
// total.
void TNewsCommands::ClearNodeNews(TTreeNode* node) {
    // Loads run to their end on this thread, so none is half done here.
    if (!node || !node->Data()) {
        DeleteAllNews();
    } else if (node->Data()->NodeKind == TNodeKind::Channel && !node->HasChildren()) {
        TNodeInfo& info = *node->Data();
        QueueChannelClear(*node);
        list_.Queue().StartSqlWorker();
        tree_.AddToAncestorTotals(node, -(info.Total - info.ReadCount), false);
        tree_.SetCounts(node, 0, 0);
    } else {
        TNodeInfo& info = *node->Data();
        const int unread = info.Total;
        ClearSubtree(node);
        list_.Queue().StartSqlWorker();
        info.DownTime = 0;
        tree_.AddToAncestorTotals(node, -unread, false);
        tree_.SetCounts(node, 0, 0);
    }
    // The list and the reading pane lose what they showed of the cleared news; a list of
    // another node keeps its news.
    bool listedCleared = !node;
    // Walks up from the listed node: the list is cleared when the cleared node is that node or one
    // of its ancestors. A null node always clears it.
    for (TTreeNode* listed = list_.ListNode(); listed && !listedCleared; listed = listed->Parent())
        listedCleared = listed == node;
    if (listedCleared || !list_.ListNode()) {
        list_.ClearNewsList();
        // A group's page lists its children, which stay.
        const TNodeInfo* listed = list_.ListNode() ? list_.ListNode()->Data() : nullptr;
        const bool groupPage = listed && (listed->NodeKind == TNodeKind::Group ||
                                          listed->NodeKind == TNodeKind::OutlineGroup ||
                                          listed->NodeKind == TNodeKind::WebSearch);
        if (list_.ReadingPane && listed && !groupPage)
            list_.ReadingPane->ShowEmptyPage(list_.ListNode(), TEmptyPage::NoNews);
    }
}

// Runs as a direct statement while the worker is paused, and the pause ends with the inner block.
// Every node's counts are then reset, except the favorites nodes.
void TNewsCommands::DeleteAllNews() {
    {
        PausedWorker paused(list_.Queue());
        dm_.DB().SQLExec("delete from News");
    }
    // Favorites live in their own table and keep their counts.
    tree_.ForEach([this](TTreeNode& node) {
        TNodeInfo* info = node.Data();
        if (!info || info->NodeKind == TNodeKind::FavoriteRoot ||
            info->NodeKind == TNodeKind::FavoriteFolder)
            return;
        info->DownTime = 0;
        tree_.SetCounts(&node, 0, 0);
    });
}

void TNewsCommands::CreateDefaultLabels(const TTreeSettings& settings) {
    const std::string groupTitle = LangText("Label", "1200", "Label");
    const std::string redTitle = LangText("Label", "1212", "Red");
    const std::string greenTitle = LangText("Label", "1210", "Green");
    const std::string blueTitle = LangText("Label", "1211", "Blue");
    // Any top-level label group already present stops the whole making.
    for (int i = 0; i < tree_.Count(); ++i)
        if (tree_.TopItem(i)->Data() && tree_.TopItem(i)->Data()->NodeKind == TNodeKind::LabelGroup)
            return;
    // Held until the function returns, so all four nodes are added while the worker is paused.
    PausedWorker paused(list_.Queue());
    TTreeNode* group = AddTreeNode(dm_, settings, tree_,
                                   {.kind = TNodeKind::LabelGroup,
                                    .title = groupTitle,
                                    .lineNo = 900,
                                    .key = kLabelGroupKey,
                                    .direct = true});
    if (!group)
        return;
    PlaceTopLevel(group);
    // Line numbers 10, 20 and 30 keep red, green and blue in this order under the group.
    const struct {
        std::int64_t key;
        int lineNo;
        const std::string& title;
    } labels[] = {{kRedLabelKey, 10, redTitle},
                  {kGreenLabelKey, 20, greenTitle},
                  {kBlueLabelKey, 30, blueTitle}};
    for (const auto& label : labels) {
        TTreeNode* node = AddTreeNode(dm_, settings, tree_,
                                      {.kind = TNodeKind::Label,
                                       .parent = group,
                                       .title = label.title,
                                       .lineNo = label.lineNo,
                                       .key = label.key,
                                       .direct = true});
        if (!node)
            continue;
        // News may carry the label's mark already (labels deleted and made again).
        const int count = LabelCount(dm_.DB(), label.key);
        // A label's items count as read, so total and read are both set to the stored count, and
        // only the group's total rises.
        tree_.SetCounts(node, count, count);
        tree_.AddCounts(group, count, 0);
    }
    tree_.RefreshCaption(group);
}

// Example: top-level line numbers 100, 500, 900 (a folder) and 1000, with the favorites root last.
// An added node at 900 goes to place 3, after the folder. The walk stops at the first node with a
// higher number or at the favorites root.
void TNewsCommands::PlaceTopLevel(TTreeNode* added) {
    // Where loading puts it: after every top-level node with a lower line number (and the
    // folders with the same one), before the favorites root, which always comes last.
    int place = 0;
    for (int i = 0; i < tree_.Count(); ++i) {
        const TTreeNode* node = tree_.TopItem(i);
        const TNodeInfo* info = node->Data();
        if (node == added || !info)
            continue;
        if (NodeKindRow(info->NodeKind) == TNodeRow::NewsBin)
            break;
        const bool folder = NodeKindRow(info->NodeKind) == TNodeRow::ChannelGroup;
        if (info->LineNo < added->Data()->LineNo ||
            (info->LineNo == added->Data()->LineNo && folder))
            ++place;
        else
            break;
    }
    if (place != added->Index())
        tree_.Move(added, nullptr, place);
}

// Does nothing when a Starred node is already found for account 0. The counts come from the stored
// stars, so a node made again shows the items starred earlier.
void TNewsCommands::CreateStarredNode(const TTreeSettings& settings) {
    if (FindStarredNode(tree_, 0))
        return;
    const std::string title = LangText("Label", "1220", "Starred");
    TTreeNode* node = nullptr;
    {
        PausedWorker paused(list_.Queue());
        // Just above the Labels folder (line 900).
        node = AddTreeNode(
            dm_, settings, tree_,
            {.kind = TNodeKind::Starred, .title = title, .lineNo = 890, .direct = true});
    }
    if (!node)
        return;
    PlaceTopLevel(node);
    // Items may be starred already (by the command line, or a node made again).
    const TStarredCounts counts = CountStarred(dm_.DB(), {});
    tree_.SetCounts(node, counts.total, counts.read);
}

// The node is the Starred node of the item's account. If reading the account fails, the error is
// logged and no count moves.
void TNewsCommands::MoveStarredCounts(const TItemInfo& item, int totalChange, int readChange) {
    // Hidden items count nowhere; favorites have no star.
    if (!item.Starred || item.Source != kNewsSource || item.Mark == kHiddenMark)
        return;
    TTreeNode* node = nullptr;
    try {
        node = FindStarredNode(tree_, AccountOfItem(dm_.DB(), item.NewsID));
    } catch (const std::exception&) {
        LogDroppedError("news commands", "an item's account not read, no Starred count moves");
    }
    if (node)
        tree_.AddCounts(node, totalChange, readChange);
}

// Counts the visible starred items of the channel whose flag is about to change, so it must run
// before the channel's update is queued. The total stays, and only the read count moves.
void TNewsCommands::MoveStarredCountsOfChannel(const TNodeInfo& channel, bool read) {
    try {
        TliteDB& db = dm_.DB();
        const int changed = static_cast<int>(db.SQLValueInt(
            "select count(*) from News where Channel_id=? and mark<>'H' and ifread=? and New_ID "
            "in (select New_id from starred)",
            {channel.ID, SQLChar(read ? kUnread : kRead)}, 0));
        if (changed == 0)
            return;
        const std::int64_t account = db.SQLValueInt(
            "select account_id from account_channel where Channel_id=?", {channel.ID}, 0);
        if (TTreeNode* node = FindStarredNode(tree_, account))
            tree_.AddCounts(node, 0, read ? changed : -changed);
    } catch (const std::exception&) {
        LogDroppedError("news commands", "starred items of a channel not counted");
    }
}

// The order keeps the counts right: MoveStarredCounts returns for an item that is not starred, so
// when unstarring it runs before Starred is cleared, and when starring it runs after Starred is
// set.
void TNewsCommands::SetItemStar(TNewsListItem* item, bool star) {
    if (!item || item->Data()->Source != kNewsSource || item->Data()->Starred == star)
        return;
    TItemInfo& info = *item->Data();
    const int readChange = info.ReadFlag != kUnread ? 1 : 0;
    if (!star)
        MoveStarredCounts(info, -1, -readChange);
    info.Starred = star;
    if (star)
        MoveStarredCounts(info, 1, readChange);
    TStarStatement statement = StarStatement(info.NewsID, star, Now());
    list_.Queue().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
    // A Starred list holds starred items only: one unstarred there leaves it, and the
    // selection stays at its place.
    const TTreeNode* listNode = list_.ListNode();
    if (!star && list_.ShowsListNode() && listNode && listNode->Data() &&
        listNode->Data()->NodeKind == TNodeKind::Starred) {
        const int position = model_.IndexOf(item);
        const bool selected = position == model_.SelectedIndex();
        model_.Remove(position);
        if (selected && !model_.Empty())
            model_.Select(std::min(position, model_.Count() - 1));
        return;
    }
    model_.RefreshItem(item);
}

void TNewsCommands::ToggleSelectedStar() {
    TNewsListItem* item = model_.Selected();
    if (item)
        SetItemStar(item, !item->Data()->Starred);
}

// Each unread item is marked in its record and its statement is queued, which starts the worker
// only when `startEach` is true. The worker is started once at the end. The page node's counts
// then move by the number marked, for channels and watches only.
void TNewsCommands::MarkPageItemsRead(TTreeNode* pageNode, const std::vector<int>& positions,
                                      bool startEach) {
    int marked = 0;
    for (int position : positions) {
        TNewsListItem* item = model_.Item(position);
        if (!item || item->Data()->ReadFlag != kUnread)
            continue;
        TItemInfo& info = *item->Data();
        info.ReadFlag = kRead;
        model_.RefreshItem(position);
        // A favorites page's items are rows of the favorites table.
        if (info.Source == kFavoritesSource)
            list_.Queue().QueueSQL("update newsbin set ifread='Y' where bin_id=?", {info.NewsID},
                                   startEach);
        else
            list_.Queue().QueueSQL("update news set ifread='Y' where New_id=?", {info.NewsID},
                                   startEach);
        MoveStarredCounts(info, 0, 1);
        SpreadItemRead(info, true);
        ++marked;
    }
    if (marked == 0)
        return;
    list_.Queue().StartSqlWorker();
    // Only channels and watches count read news; a label's or a folder's count is its items.
    if (!ChannelOrWatch(pageNode))
        return;
    const TNodeInfo& info = *pageNode->Data();
    // Never more read than there are.
    marked = std::min(marked, info.Total - info.ReadCount);
    tree_.SetCounts(pageNode, info.Total, info.ReadCount + marked);
    tree_.AddToAncestorTotals(pageNode, -marked, false);
}

void TNewsCommands::MarkPageRead(TTreeNode* pageNode, int first, int last) {
    if (!list_.ListNode() || list_.ListNode() != pageNode)
        return;
    std::vector<int> positions;
    // Stops at the first position without an item; a negative first starts at 0.
    for (int position = std::max(first, 0); position <= last; ++position) {
        if (!model_.Item(position))
            break;
        positions.push_back(position);
    }
    MarkPageItemsRead(pageNode, positions, false);
}

// Only an http address opened inside the program marks anything, and only while `pageNode` is
// listed. The search stops at the first row whose link matches without regard to case, or at the
// first missing row.
void TNewsCommands::MarkLinkRead(std::string_view url, bool asBrowser, TTreeNode* pageNode,
                                 int first, int last) {
    if (asBrowser)
        return;
    if (!IsHttpAddress(url))
        return;
    if (!list_.ListNode() || list_.ListNode() != pageNode)
        return;
    for (int position = std::max(first, 0); position <= last; ++position) {
        TNewsListItem* item = model_.Item(position);
        if (!item)
            return;
        if (!EqualsNoCase(item->Data()->ItemLink, url))
            continue;
        // A match that is already read ends the search; a later row with the same link stays
        // unread.
        if (item->Data()->ReadFlag != kUnread)
            return;
        MarkPageItemsRead(pageNode, {position}, true);
        return;
    }
}

// The list's record is used when the item is listed. Otherwise the stored row is read, and its
// texts are turned back from the store's form with RestorePercent.
bool TNewsCommands::FindNewsItem(std::int64_t id, TFoundItem& found) {
    found = {};
    if (id == -1)
        return false;
    if (const TNewsListItem* item = list_.FindListItemByID(id)) {
        found.title = item->Title();
        found.link = item->Data()->ItemLink;
        found.description = item->Description();
        found.author = item->Author();
        return true;
    }
    const auto rows =
        dm_.DB().SQLQuery("select title,link,description,Author from News where new_id=?", {id});
    const TRowData* row = rows->Row(0);
    if (!row)
        return false;
    found.title = RestorePercent(row->Text(0));
    found.link = RestorePercent(row->Text(1));
    found.description = RestorePercent(row->Text(2));
    found.author = RestorePercent(row->Text(3));
    return true;
}

// Remembers the id, and the listed item when there is one, for SetTargetLabel, even when the
// result is false. An empty stored mark gives '\0'.
bool TNewsCommands::FindItemMark(std::int64_t id, char& mark) {
    labelTargetItem_ = nullptr;
    labelTargetId_ = id;
    mark = '\0';
    if (id == -1)
        return false;
    if (TNewsListItem* item = list_.FindListItemByID(id)) {
        labelTargetItem_ = item;
        mark = item->Data()->Mark;
        return true;
    }
    const auto rows = dm_.DB().SQLQuery("select mark from News where new_id=?", {id});
    const TRowData* row = rows->Row(0);
    if (!row)
        return false;
    const std::string_view text = row->Text(0);
    mark = text.empty() ? '\0' : text.front();
    return true;
}

} // namespace tw
