// TNewsCommands: the commands that change stored news items, on the items and the node a
// TNewsList shows: read state of one item, of a page, of a link and of all news below a node;
// labels; hiding; clearing a channel, a branch or the whole store; the default labels; and
// the lookups of the reading pane's label and mail links. Every change shows at once in the
// list's records and the tree's counts; the stored rows follow when the SQL worker runs the
// statements queued on the list's statement sink.
//
// Nothing here asks the user: a command that needs a yes asks in the UI before it calls in
// (ClearNewsQuestion gives the question of the clear command).
//
// Each TNewsList owns one (TNewsList::Commands()). All of it runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TChannelTree;
class TDataModule;
class TNewsList;
class TNewsListItem;
class TNewsListModel;
class TTreeNode;
struct TItemInfo;
struct TNodeInfo;
struct TTreeSettings;

// The question the clear command asks before ClearNodeNews(node) ("… Mixed's all news …").
std::string ClearNewsQuestion(const TTreeNode* node);

class TNewsCommands {
public:
    TNewsCommands(TDataModule& dm, TChannelTree& tree, TNewsList& list);
    TNewsCommands(const TNewsCommands&) = delete;
    TNewsCommands& operator=(const TNewsCommands&) = delete;

    // --- read state ---
    void MarkItemRead(TNewsListItem* item);
    // Marks a read item unread again (its node's unread count grows).
    void MarkItemUnread(TNewsListItem* item);
    // The list menu's and keys' commands on the selected item.
    void MarkSelectedItem(bool read);
    // "Next unread": the next unread item after the selection in the list, else the first
    // unread item of the next channel with unread news (tree order, from the top again after
    // the last); it is selected, shown and marked read. The tree selects that channel.
    enum class TNextUnread { None, InList, OtherChannel };
    TNextUnread NextUnread();
    // "Previous unread": the same walk backwards, the last unread item before the selection,
    // else the last unread item of the previous channel with unread news (from the bottom
    // again after the first).
    TNextUnread PriorUnread();
    // Read becomes unread and unread read, for the selected item.
    void ToggleSelectedRead();
    void MarkAllNews(TTreeNode* node, bool read);
    // Marks the items at positions first..last of the page read (the page shows `pageNode`).
    void MarkPageRead(TTreeNode* pageNode, int first, int last);
    // Marks the page's item with link `url` read (not in "As Browser" mode).
    void MarkLinkRead(std::string_view url, bool asBrowser, TTreeNode* pageNode, int first,
                      int last);

    // --- labels and hiding ---
    // The list menu's label command for the selected item ('R', 'G', 'B', or 'N' to cancel).
    void SetItemLabel(char mark);
    // The reading pane's label command for LabelTargetItem, or failing that LabelTargetID.
    void SetTargetLabel(char mark);
    TNewsListItem* LabelTargetItem() const { return labelTargetItem_; }
    std::int64_t LabelTargetID() const { return labelTargetId_; }
    // The list's Delete: hides the selected news item or deletes the selected favorite.
    void HideNewsItem();
    // Creates the Labels folder with its three labels unless a top-level Labels folder exists.
    void CreateDefaultLabels(const TTreeSettings& settings);

    // --- stars ---
    // Stars or unstars a news item (favorites items have no star). The item's Starred node
    // counts it at once; unstarred in a Starred list it leaves the list.
    void SetItemStar(TNewsListItem* item, bool star);
    // The S key and the list menu's Star/Unstar: toggles the selected item's star.
    void ToggleSelectedStar();
    // Creates the Starred node at the top (the local items' starred list) unless one exists.
    void CreateStarredNode(const TTreeSettings& settings);

    // --- clearing ---
    // Deletes the news of a channel or of every channel below a node; no node: DeleteAllNews.
    // The command asks first (ClearNewsQuestion).
    void ClearNodeNews(TTreeNode* node);
    // Deletes every news row at once and zeroes the counts of the news nodes.
    void DeleteAllNews();

    // --- the reading pane's lookups ---
    struct TFoundItem {
        std::string title, link, author, description;
    };
    bool FindNewsItem(std::int64_t id, TFoundItem& found);
    // Sets LabelTargetItem/LabelTargetID for the reading pane's label menu.
    bool FindItemMark(std::int64_t id, char& mark);

    // The list is about to drop `item`: a label target that is this item is forgotten.
    void ItemRemoving(const TNewsListItem* item);

private:
    // The node whose counts a read change of a list item moves: the shown channel or watch,
    // or in a folder's list the item's channel.
    TTreeNode* ReadCountNode(const TItemInfo& item) const;
    // Selects, shows and marks read the first unread item from `position` on.
    bool ShowFirstUnreadFrom(int position);
    // The same backwards: the last unread item at or before `position`.
    bool ShowLastUnreadFrom(int position);
    void QueueMarkStatement(char mark, std::int64_t newsId);
    // The other copies of a news item's story follow its new read state (TNewsList::
    // MergeStories): one statement queued after the item's own, so the store's triggers queue
    // account items for their service as the user's marks; their channels count at once.
    void SpreadItemRead(const TItemInfo& item, bool read);
    // The same for every item of a channel that Mark All changed.
    void SpreadChannelRead(const TNodeInfo& channel, bool read);
    // Moves up to `changed` items of `channelId` to `read` in its node's counts (never past its
    // total or below none), and the unread totals of its ancestors with them.
    void MoveCopyCounts(std::int64_t channelId, int changed, bool read);
    // Moves one item's count from the label node of `from` to that of `to` (either may be no
    // label), so that the label nodes' captions follow at once.
    void MoveLabelCount(char from, char to);
    // A starred item changed in the list: its Starred node's counts follow.
    void MoveStarredCounts(const TItemInfo& item, int totalChange, int readChange);
    // Mark All of a channel: the Starred node of its items counts the starred ones it changes.
    void MoveStarredCountsOfChannel(const TNodeInfo& channel, bool read);
    // Moves a new special node at the top to where loading will put it by its line number.
    void PlaceTopLevel(TTreeNode* node);
    void ClearSubtree(TTreeNode* node);
    void QueueChannelClear(TTreeNode& node);
    void MarkPageItemsRead(TTreeNode* pageNode, const std::vector<int>& positions, bool startEach);

    TDataModule& dm_;
    TChannelTree& tree_;
    TNewsList& list_;
    TNewsListModel& model_;
    TNewsListItem* labelTargetItem_ = nullptr;
    std::int64_t labelTargetId_ = -1;
};

} // namespace tw
