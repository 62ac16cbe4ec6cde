// Tree command rules and statements. Values are bound; titles go to the store in its percent
// form.
#include "browse/tree_commands.h"

#include "browse/node_info.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <optional>

namespace tw {

namespace {

// The node's kind; none for no node or a node without a record.
std::optional<TNodeKind> KindOf(const TTreeNode* node) {
    if (node && node->Data())
        return node->Data()->NodeKind;
    return std::nullopt;
}

} // namespace

// Each flag is derived from the node's record and three context facts. `treeMenu` switches
// DeleteChannel and ClearNews between two rules and gates EmailChannel and MoveUpDown. A null node
// or one without a record disables every command that needs `info`.
TTreeCommandState TreeCommandState(const TTreeNode* node, const TTreeCommandContext& context) {
    const bool treeEmpty = context.treeEmpty;
    const bool treeMenu = context.treeMenu;
    const bool newsListEmpty = context.newsListEmpty;
    TTreeCommandState state;
    const TNodeInfo* info = node ? node->Data() : nullptr;
    const std::optional<TNodeKind> kind = KindOf(node);
    const bool watch = kind == TNodeKind::WatchGroup || kind == TNodeKind::Watch;
    // The Starred lists, like the labels, are made by the program and list items of many
    // channels: no channel command applies to them.
    const bool label = kind == TNodeKind::Label || kind == TNodeKind::Starred;
    const bool hasLink = info && !info->Link.empty();
    // A watch's Link holds its saved condition rather than an address, so watches are excluded
    // along with labels.
    state.ViewSource = info && hasLink && !watch && !label;
    state.Properties = info && (info->IsChannel || kind == TNodeKind::Group ||
                                kind == TNodeKind::OutlineGroup || kind == TNodeKind::Account);
    state.ExportChannels = !treeEmpty && !label;
    state.UpdateChannel = !treeEmpty && !watch && !label;
    state.UpdateAll = !treeEmpty;
    // In the tree menu a non-empty tree is enough; otherwise a node record is needed as well.
    state.DeleteChannel = treeMenu ? (!treeEmpty && !label) : (info && !treeEmpty && !label);
    state.Rename = info && !label;
    state.NewGroup = !info || kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup ||
                     kind == TNodeKind::Account;
    state.MarkAllUnread = info && info->ReadCount > 0 && !watch && !label;
    // This is enabled only while some news is unread (ReadCount below Total), just as
    // MarkAllUnread needs at least one read item.
    state.MarkAllRead = info && info->ReadCount < info->Total && !watch && !label;
    state.ClearNews =
        treeMenu ? (info && !watch && !label) : (!newsListEmpty && kind == TNodeKind::Channel);
    state.EmailChannel = treeMenu && info && hasLink && !watch && !label;
    state.MoveUpDown = treeMenu && info && !label;
    return state;
}

std::vector<TTreeStatement> RenameStatements(const TTreeNode* node, std::string_view title) {
    if (!node || !node->Data())
        return {};
    const TNodeInfo& info = *node->Data();
    // The title goes into the store's percent form before it is bound.
    const std::string stored = QuoteSQL(title, false);
    // Watches rename their Channel row, and labels, Starred and accounts rename a ChannelGroup
    // row, as NodeKindRow decides.
    switch (NodeKindRow(info.NodeKind)) {
    case TNodeRow::Channel:
        return {{"Update Channel set title=? where Channel_id=?", {stored, info.ID}}};
    case TNodeRow::ChannelGroup:
        return {{"Update ChannelGroup set title=? where Group_ID=?", {stored, info.ID}}};
    case TNodeRow::NewsBin:
        return {{"Update NewsBin set title=? where bin_id=?", {stored, info.ID}}};
    }
    return {};
}

std::vector<TTreeStatement> DeleteRowStatements(const TTreeNode* node) {
    if (!node || !node->Data())
        return {};
    const TNodeInfo& info = *node->Data();
    // Each pair deletes the dependent rows before the node's own row. A watch's Channel row goes
    // after its watches rows, and a channel's news go before the channel itself.
    if (info.NodeKind == TNodeKind::Watch)
        return {{"Delete from watches where watch_id=?", {info.ID}},
                {"Delete from Channel where Channel_id=?", {info.ID}}};
    switch (NodeKindRow(info.NodeKind)) {
    case TNodeRow::Channel:
        return {{"Delete from News where Channel_id=?", {info.ID}},
                {"Delete from Channel where Channel_id=?", {info.ID}}};
    case TNodeRow::NewsBin:
        return {{"Delete from NewsBin where parent_id=?", {info.ID}},
                {"Delete from NewsBin where bin_id=?", {info.ID}}};
    case TNodeRow::ChannelGroup:
        return {{"Delete from Channel where Group_ID=?", {info.ID}},
                {"Delete from ChannelGroup where Group_ID=?", {info.ID}}};
    }
    return {};
}

namespace {

// The record's LineNo is updated and a statement emitted only when the number changes, so siblings
// already in place cost nothing. NewsBin rows get their record updated but no statement.
void AddLineNoStatement(std::vector<TTreeStatement>& out, TTreeNode* node, int lineNo) {
    TNodeInfo* info = node->Data();
    if (!info || info->LineNo == lineNo)
        return;
    info->LineNo = lineNo;
    if (NodeKindRow(info->NodeKind) == TNodeRow::Channel)
        out.push_back({"Update Channel set Line_No=? where Channel_id=?", {lineNo, info->ID}});
    else if (NodeKindRow(info->NodeKind) == TNodeRow::ChannelGroup)
        out.push_back({"Update ChannelGroup set Line_No=? where Group_ID=?", {lineNo, info->ID}});
}

} // namespace

// This must run after the node has been moved in the tree, since it reads the node's current
// parent and siblings. It then renumbers every sibling by index and writes the new parent.
std::vector<TTreeStatement> MoveNodeStatements(TTreeNode* moved) {
    std::vector<TTreeStatement> out;
    if (!moved || !moved->Data())
        return out;
    const TNodeInfo& info = *moved->Data();
    const TNodeRow row = NodeKindRow(info.NodeKind);
    if (row == TNodeRow::NewsBin)
        return out; // the favorites store keeps its own order
    if (TTreeNode* parent = moved->Parent()) {
        for (int i = 0; i < parent->Count(); ++i)
            AddLineNoStatement(out, parent->Item(i), i);
        // A parent without a record counts as the root, key 0.
        const std::int64_t parentId = parent->Data() ? parent->Data()->ID : 0;
        if (row == TNodeRow::Channel)
            out.push_back(
                {"Update Channel set Group_ID=? where Channel_id=?", {parentId, info.ID}});
        else
            out.push_back(
                {"Update ChannelGroup set Parent_id=? where Group_ID=?", {parentId, info.ID}});
    } else {
        // Top-level nodes take their index in the flat order as line number.
        const std::vector<TTreeNode*> flat = moved->Tree().Items();
        for (int i = 0; i < static_cast<int>(flat.size()); ++i) {
            // A top-level folder A with two children followed by top-level B gives A 0 and B 3, so
            // these numbers need not be consecutive.
            if (!flat[i]->Parent())
                AddLineNoStatement(out, flat[i], i);
        }
        // A top-level watch takes the Channel branch, because its row lives in the Channel table.
        if (row == TNodeRow::ChannelGroup)
            out.push_back({"Update ChannelGroup set Parent_id=0 where Group_ID=?", {info.ID}});
        else
            out.push_back({"Update Channel set Group_ID=? where Channel_id=?", {0, info.ID}});
    }
    return out;
}

// This searches the flat order for the nearest node at the same Level, which may sit under another
// parent. It returns null when the node is not in the tree or no such node exists.
TTreeNode* SameDepthNeighbour(const TChannelTree& tree, const TTreeNode* node, bool forward) {
    if (!node)
        return nullptr;
    const std::vector<TTreeNode*> flat = tree.Items();
    auto at = std::find(flat.begin(), flat.end(), node);
    if (at == flat.end())
        return nullptr;
    const int depth = node->Level();
    if (forward) {
        for (auto it = at + 1; it != flat.end(); ++it) {
            if ((*it)->Level() == depth)
                return *it;
        }
    } else {
        // The iterator is decremented before it is read, so the walk starts just before `node` and
        // ends after checking the first entry.
        for (auto it = at; it != flat.begin();) {
            --it;
            if ((*it)->Level() == depth)
                return *it;
        }
    }
    return nullptr;
}

TTreeNode* NextChannelWithNews(const TChannelTree& tree, const TTreeNode* from, bool forward) {
    std::vector<TTreeNode*> flat = tree.Items();
    if (!forward)
        std::reverse(flat.begin(), flat.end());
    auto it = flat.begin();
    // If `from` is given but not in the tree, the search starts at the end and finds nothing.
    // There is no wrap-around in either direction.
    if (from) {
        it = std::find(flat.begin(), flat.end(), from);
        if (it != flat.end())
            ++it;
    }
    for (; it != flat.end(); ++it) {
        const TNodeInfo* info = (*it)->Data();
        // Watches are skipped because they are not channels. Total counts news that are not
        // hidden, so a channel whose items are all hidden is passed over.
        if (info && info->IsChannel && info->Total > 0)
            return *it;
    }
    return nullptr;
}

// The walk is depth-first in child order. A node without children counts as its own single leaf,
// so an empty folder is returned itself.
std::vector<TTreeNode*> LeafNodes(TTreeNode* node) {
    std::vector<TTreeNode*> out;
    if (!node)
        return out;
    if (!node->HasChildren()) {
        out.push_back(node);
        return out;
    }
    for (int i = 0; i < node->Count(); ++i) {
        std::vector<TTreeNode*> below = LeafNodes(node->Item(i));
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

} // namespace tw
