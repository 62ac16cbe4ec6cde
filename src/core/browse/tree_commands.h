// The channel tree's commands as decisions and store writes, without any window: which
// commands a node enables, renaming and deleting nodes with their rows, the statements that
// store a moved node's new place, and walking to the next or previous channel or the
// neighbour of the same depth. The main window calls these and keeps only the widget side.
#pragma once

#include "browse/channel_tree.h"
#include "store/sql_param.h"

#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// What the tree menu and the Channel menu enable for the context node.
struct TTreeCommandState {
    bool ViewSource = false;
    bool Properties = false;
    bool ExportChannels = false;
    bool UpdateChannel = false; // also Stop Update
    bool UpdateAll = false;
    bool DeleteChannel = false;
    bool Rename = false;
    bool NewGroup = false;
    bool MarkAllUnread = false;
    bool MarkAllRead = false;
    bool ClearNews = false;
    bool EmailChannel = false;
    bool MoveUpDown = false;
};

// Where the commands are asked for.
struct TTreeCommandContext {
    bool treeEmpty = false;
    // True: the tree's context menu; false: the main menu's Channel menu, where Delete needs a
    // node and Clear News needs a non-empty list and a feed channel.
    bool treeMenu = false;
    bool newsListEmpty = false;
};
TTreeCommandState TreeCommandState(const TTreeNode* node, const TTreeCommandContext& context);

struct TTreeStatement {
    std::string sql;
    std::vector<SQLParam> values;
};

// The statement that gives the node's row a new title (the store's percent form), or none for
// a node without a row.
std::vector<TTreeStatement> RenameStatements(const TTreeNode* node, std::string_view title);

// The statements that delete the node's own rows (not its children's): a channel's news and
// row, a watch's row in watches and Channel, a favorites folder's links and row, a folder's
// channels and row.
std::vector<TTreeStatement> DeleteRowStatements(const TTreeNode* node);

// After `moved` took its new place: renumbers the line numbers of its siblings (top-level
// nodes by their flat order) where they changed, and stores its new parent. Favorites nodes
// get none. Changes the LineNo fields of the nodes it renumbers.
std::vector<TTreeStatement> MoveNodeStatements(TTreeNode* moved);

// The nearest node of the same depth before (forward false) or after the node in flat order.
TTreeNode* SameDepthNeighbour(const TChannelTree& tree, const TTreeNode* node, bool forward);

// The first feed channel with news after (or before) `from` in flat order; from the start
// (or end) when `from` is null. Null when there is none.
TTreeNode* NextChannelWithNews(const TChannelTree& tree, const TTreeNode* from, bool forward);

// The node and every descendant without children: what "stop the updates below" covers.
std::vector<TTreeNode*> LeafNodes(TTreeNode* node);

} // namespace tw
