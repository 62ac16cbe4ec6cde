// The channel tree's command rules without a window: what a context node enables in the
// tree menu and the Channel menu, the statements of rename, delete and moves, and walking to
// neighbours and to channels with news.
#include "browse/node_info.h"
#include "browse/tree_commands.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tw {
namespace {

class TreeCommands : public ::testing::Test {
protected:
    // Builds each node's TNodeInfo from the arguments, with IsChannel set only for the Channel
    // kind. LineNo is the position the node is about to take: the parent's current child count, or
    // the tree's own count at the top level. For example, c1, c2 and c3 added under one group get
    // 0, 1 and 2.
    TTreeNode* Add(TTreeNode* parent, TNodeKind kind, std::int64_t id, const std::string& title,
                   int total = 0, int read = 0, const std::string& link = "") {
        auto info = std::make_unique<TNodeInfo>();
        info->NodeKind = kind;
        info->IsChannel = kind == TNodeKind::Channel;
        info->ID = id;
        info->Title = title;
        info->Total = total;
        info->ReadCount = read;
        info->Link = link;
        info->LineNo = parent ? parent->Count() : tree_.Count();
        return tree_.AddChild(parent, std::move(info), title, NodeKindImage(kind));
    }
    // The only tree shared by a test's helpers and the functions under test, and it lives as long
    // as the fixture.
    TChannelTree tree_;
};

// Builds one node of each relevant kind and reads the enabled flags from TreeCommandState.
// treeMenu marks the tree's own menu rather than the Channel menu, and newsListEmpty says no news
// list is shown.
TEST_F(TreeCommands, EnablingTable) {
    TTreeNode* group = Add(nullptr, TNodeKind::Group, 101, "g");
    TTreeNode* channel = Add(group, TNodeKind::Channel, 1, "c", 5, 2, "http://a/feed");
    // A watch's Link holds its condition text instead of an address, so the feed-only commands
    // checked below stay off for it.
    TTreeNode* watch = Add(nullptr, TNodeKind::Watch, 2, "w", 3, 0, "title like x");
    TTreeNode* labels = Add(nullptr, TNodeKind::LabelGroup, 1, "Labels");
    // A label takes the LabelGroup node as its parent, so the test reaches it through a folder
    // that is itself not a channel group.
    TTreeNode* label = Add(labels, TNodeKind::Label, 4, "Red", 2, 2);

    const TTreeCommandState onChannel =
        TreeCommandState(channel, {.treeMenu = true, .newsListEmpty = true});
    EXPECT_TRUE(onChannel.ViewSource && onChannel.Properties && onChannel.UpdateChannel);
    EXPECT_TRUE(onChannel.MarkAllUnread && onChannel.MarkAllRead && onChannel.EmailChannel);
    EXPECT_TRUE(onChannel.DeleteChannel && onChannel.Rename && onChannel.MoveUpDown);
    EXPECT_FALSE(onChannel.NewGroup);

    const TTreeCommandState onWatch =
        TreeCommandState(watch, {.treeMenu = true, .newsListEmpty = true});
    EXPECT_FALSE(onWatch.ViewSource || onWatch.UpdateChannel || onWatch.ClearNews);
    EXPECT_FALSE(onWatch.MarkAllRead || onWatch.EmailChannel);
    EXPECT_TRUE(onWatch.DeleteChannel && onWatch.Rename);

    const TTreeCommandState onLabel =
        TreeCommandState(label, {.treeMenu = true, .newsListEmpty = true});
    EXPECT_FALSE(onLabel.DeleteChannel || onLabel.Rename || onLabel.ExportChannels);
    EXPECT_FALSE(onLabel.MoveUpDown || onLabel.UpdateChannel);
    EXPECT_TRUE(onLabel.UpdateAll);

    // No node: a new group goes to the top; Delete needs a node only in the Channel menu.
    const TTreeCommandState none =
        TreeCommandState(nullptr, {.treeMenu = true, .newsListEmpty = true});
    EXPECT_TRUE(none.NewGroup && none.DeleteChannel && !none.Rename);
    // Leaving out treeMenu selects the Channel menu, where Delete with no node stays off.
    EXPECT_FALSE(TreeCommandState(nullptr, {.newsListEmpty = true}).DeleteChannel);
    // An empty tree offers neither updates nor export.
    const TTreeCommandState empty =
        TreeCommandState(nullptr, {.treeEmpty = true, .treeMenu = true, .newsListEmpty = true});
    EXPECT_FALSE(empty.UpdateAll || empty.ExportChannels || empty.DeleteChannel);
    // Clear News in the Channel menu needs a shown list of a feed channel.
    EXPECT_FALSE(TreeCommandState(channel, {.newsListEmpty = true}).ClearNews);
    EXPECT_TRUE(TreeCommandState(channel, {}).ClearNews);
    EXPECT_FALSE(TreeCommandState(group, {}).ClearNews);
    // Moving up or down is offered only in the tree menu, even on a channel.
    EXPECT_FALSE(TreeCommandState(channel, {}).MoveUpDown);
}

TEST_F(TreeCommands, RenameAndDeleteStatementsByRow) {
    TTreeNode* group = Add(nullptr, TNodeKind::Group, 101, "g");
    TTreeNode* channel = Add(group, TNodeKind::Channel, 7, "c");
    TTreeNode* watch = Add(nullptr, TNodeKind::Watch, 8, "w");
    TTreeNode* folder = Add(nullptr, TNodeKind::FavoriteFolder, 120, "f");

    const std::vector<TTreeStatement> rename = RenameStatements(channel, "100% news");
    ASSERT_EQ(rename.size(), 1u);
    EXPECT_EQ(rename[0].sql, "Update Channel set title=? where Channel_id=?");
    // The new title is bound as the first value, and the test expects its percent sign in the
    // escaped stored form.
    EXPECT_EQ(std::get<std::string>(rename[0].values[0].Value()), "100#1$; news");
    EXPECT_EQ(RenameStatements(group, "x")[0].sql,
              "Update ChannelGroup set title=? where Group_ID=?");
    EXPECT_EQ(RenameStatements(folder, "x")[0].sql, "Update NewsBin set title=? where bin_id=?");

    // Keeps only each statement's text, so that the whole ordered list can be compared at once.
    auto sqlOf = [](const std::vector<TTreeStatement>& statements) {
        std::vector<std::string> texts;
        for (const TTreeStatement& statement : statements)
            texts.push_back(statement.sql);
        return texts;
    };
    // In each kind, the dependent rows are deleted before the owning row: news before its channel,
    // a watch's row before its channel row, child bins before the folder, and a group's channels
    // before the group.
    EXPECT_EQ(sqlOf(DeleteRowStatements(channel)),
              (std::vector<std::string>{"Delete from News where Channel_id=?",
                                        "Delete from Channel where Channel_id=?"}));
    EXPECT_EQ(sqlOf(DeleteRowStatements(watch)),
              (std::vector<std::string>{"Delete from watches where watch_id=?",
                                        "Delete from Channel where Channel_id=?"}));
    EXPECT_EQ(sqlOf(DeleteRowStatements(folder)),
              (std::vector<std::string>{"Delete from NewsBin where parent_id=?",
                                        "Delete from NewsBin where bin_id=?"}));
    EXPECT_EQ(sqlOf(DeleteRowStatements(group)),
              (std::vector<std::string>{"Delete from Channel where Group_ID=?",
                                        "Delete from ChannelGroup where Group_ID=?"}));
}

TEST_F(TreeCommands, MoveStatementsRenumberOnlyWhatChanged) {
    TTreeNode* a = Add(nullptr, TNodeKind::Group, 101, "a");
    TTreeNode* c1 = Add(a, TNodeKind::Channel, 1, "c1");
    TTreeNode* c2 = Add(a, TNodeKind::Channel, 2, "c2");
    TTreeNode* c3 = Add(a, TNodeKind::Channel, 3, "c3");
    // Moving c3 to index 0 reorders the group as c3, c1, c2, so all three line numbers change:
    // from 2 to 0, from 0 to 1 and from 1 to 2.
    ASSERT_TRUE(tree_.Move(c3, a, 0));
    const std::vector<TTreeStatement> statements = MoveNodeStatements(c3);
    // Three Line_No updates plus one statement that sets the parent.
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0].sql, "Update Channel set Line_No=? where Channel_id=?");
    // values[1] is the channel id, and here it is c3's.
    EXPECT_EQ(std::get<std::int64_t>(statements[0].values[1].Value()), 3);
    EXPECT_EQ(statements[3].sql, "Update Channel set Group_ID=? where Channel_id=?");
    EXPECT_EQ(std::get<std::int64_t>(statements[3].values[0].Value()), 101);
    // MoveNodeStatements also writes the new positions into the nodes' data. A second call
    // therefore finds no changed line number and returns only the parent statement.
    EXPECT_EQ(c3->Data()->LineNo, 0);
    EXPECT_EQ(c1->Data()->LineNo, 1);
    EXPECT_EQ(c2->Data()->LineNo, 2);
    // Nothing changed: only the parent statement.
    EXPECT_EQ(MoveNodeStatements(c3).size(), 1u);
    // To the top level: a folder gets Parent_id 0.
    ASSERT_TRUE(tree_.Move(c1, nullptr, 1));
    // sub starts under a and is then moved to index 0 of the top level.
    TTreeNode* sub = Add(a, TNodeKind::Group, 102, "sub");
    ASSERT_TRUE(tree_.Move(sub, nullptr, 0));
    const std::vector<TTreeStatement> top = MoveNodeStatements(sub);
    // At the top level the parent is written as a literal 0, and only the group id is bound.
    EXPECT_EQ(top.back().sql, "Update ChannelGroup set Parent_id=0 where Group_ID=?");
    // Favorites keep their own order.
    TTreeNode* folder = Add(nullptr, TNodeKind::FavoriteFolder, 130, "fav");
    // A favorite folder's move produces no statements at all.
    EXPECT_TRUE(MoveNodeStatements(folder).empty());
}

TEST_F(TreeCommands, NeighboursAndChannelsWithNews) {
    TTreeNode* a = Add(nullptr, TNodeKind::Group, 101, "a");
    TTreeNode* a1 = Add(a, TNodeKind::Channel, 1, "a1", 3);
    TTreeNode* a2 = Add(a, TNodeKind::Channel, 2, "a2", 0);
    TTreeNode* b = Add(nullptr, TNodeKind::Group, 102, "b");
    TTreeNode* b1 = Add(b, TNodeKind::Channel, 3, "b1", 1);
    // Going back from b1 at the same depth crosses into the previous group and lands on its last
    // child, a2.
    EXPECT_EQ(SameDepthNeighbour(tree_, b1, false), a2); // into the preceding branch
    EXPECT_EQ(SameDepthNeighbour(tree_, a2, true), b1);
    EXPECT_EQ(SameDepthNeighbour(tree_, a, true), b);
    // a is the first top-level node, so there is nothing before it.
    EXPECT_EQ(SameDepthNeighbour(tree_, a, false), nullptr);
    // The totals are a1 = 3, a2 = 0 and b1 = 1, so a2 is skipped going forward.
    EXPECT_EQ(NextChannelWithNews(tree_, a1, true), b1); // a2 has no news
    EXPECT_EQ(NextChannelWithNews(tree_, b1, false), a1);
    EXPECT_EQ(NextChannelWithNews(tree_, b1, true), nullptr);
    // With no start node, the walk begins at the tree's first channel that has news.
    EXPECT_EQ(NextChannelWithNews(tree_, nullptr, true), a1);
    EXPECT_EQ(LeafNodes(a), (std::vector<TTreeNode*>{a1, a2}));
}

} // namespace
} // namespace tw
