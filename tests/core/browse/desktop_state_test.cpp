// The desktop keys of the settings file and the expanded-nodes file: a round trip of every
// value, the defaults of a first start, the address box's rules, the selection keys with
// SaveDesktop off, and finding the stored nodes again.
#include "browse/channel_tree_store.h"
#include "browse/desktop_state.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tw {
namespace {

// Each test gets its own fresh temporary home made by mkdtemp, with file_ as the settings file
// inside it. TearDown removes the whole folder and ignores any error, so a failed test leaves
// nothing behind.
class DesktopState : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-dsk-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside pattern's own buffer, so afterwards pattern holds the
        // real folder name. The ASSERT stops the test if the folder could not be made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The trailing slash matters because file_ below is formed by plain concatenation.
        home_ = pattern + "/";
        file_ = home_ + "Tidewire.ini";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Builds a node that carries the given ID and kind, with its decimal ID as its caption.
    // IsChannel is true only for Channel nodes, and FindDesktopNode's flag is later checked
    // against it.
    static TTreeNode* Add(TChannelTree& tree, TTreeNode* parent, std::int64_t id, TNodeKind kind) {
        auto info = std::make_unique<TNodeInfo>();
        info->ID = id;
        info->NodeKind = kind;
        info->IsChannel = kind == TNodeKind::Channel;
        return tree.AddChild(parent, std::move(info), std::to_string(id), 1);
    }

    std::string home_;
    std::string file_;
};

// Every field gets a value other than its first-start default and is written with SaveDesktop on,
// then read into a fresh struct. The 200 and 130 passed to the read are default widths for columns
// 1 and 2, which must not replace the stored 400 and 140.
TEST_F(DesktopState, RoundTripOfEveryValue) {
    TDesktopState state;
    state.TreeWidth = 300;
    state.ListHeight = 180;
    state.MainStyle = 2;
    state.TreeItemID = 42;
    state.TreeItemIsChannel = false;
    state.ListItemID = 777;
    state.ShowChannelTree = false;
    state.ShowNewsList = false; // shown by default, so a stored "hidden" must hold
    state.ShowStatusBar = false;
    state.ShowSearchTool = false;
    state.ShowFilterTool = false;
    // A zero width in the last column must come back as zero, not as a default.
    state.ColumnWidths = {22, 400, 140, 90, 0};
    state.SortColumn = 3;
    state.SortDescending = false;
    state.CssIndex = "Blue.css";
    // The address text must come back with its case unchanged.
    state.AddressText = "HTTP://Example.com/";
    state.AddressHistory = {"http://a/", "http://b/"};
    state.LocalSearchState = 2;
    state.LocalSearchWords = "local";
    state.LocalSearchHistory = {"l1", "l2"};
    state.WebSearchWords = "web";
    state.WebSearchHistory = {"w1"};
    state.WebSite = 5;
    state.FilterTime = 1;
    state.FilterLabel = 0;
    // An apostrophe and a percent sign check that the quoting of stored text survives the trip.
    state.FilterWords = "it's 50%";
    state.FilterHistory = {"it's 50%", "older"};
    WriteDesktopState(file_, state, true);

    TDesktopState read;
    ASSERT_TRUE(ReadDesktopState(file_, read, 200, 130, true));
    EXPECT_EQ(read.TreeWidth, 300);
    EXPECT_EQ(read.ListHeight, 180);
    EXPECT_EQ(read.MainStyle, 2);
    EXPECT_EQ(read.TreeItemID, 42);
    EXPECT_FALSE(read.TreeItemIsChannel);
    EXPECT_EQ(read.ListItemID, 777);
    EXPECT_FALSE(read.ShowChannelTree);
    EXPECT_FALSE(read.ShowNewsList);
    EXPECT_FALSE(read.ShowStatusBar);
    EXPECT_FALSE(read.ShowSearchTool);
    EXPECT_FALSE(read.ShowFilterTool);
    EXPECT_EQ(read.ColumnWidths, state.ColumnWidths);
    EXPECT_EQ(read.SortColumn, 3);
    EXPECT_FALSE(read.SortDescending);
    EXPECT_EQ(read.CssIndex, "Blue.css");
    EXPECT_EQ(read.AddressText, "HTTP://Example.com/");
    EXPECT_EQ(read.AddressHistory, state.AddressHistory);
    EXPECT_EQ(read.LocalSearchState, 2);
    EXPECT_EQ(read.LocalSearchWords, "local");
    EXPECT_EQ(read.LocalSearchHistory, state.LocalSearchHistory);
    EXPECT_EQ(read.WebSearchWords, "web");
    EXPECT_EQ(read.WebSearchHistory, state.WebSearchHistory);
    EXPECT_EQ(read.WebSite, 5);
    EXPECT_EQ(read.FilterTime, 1);
    EXPECT_EQ(read.FilterLabel, 0);
    EXPECT_EQ(read.FilterWords, "it's 50%");
    EXPECT_EQ(read.FilterHistory, state.FilterHistory);
}

// With no file, the read returns false and leaves the struct alone, so the 123 stays.
TEST_F(DesktopState, FirstStartDefaultsAndMissingFile) {
    TDesktopState state;
    state.TreeWidth = 123;
    EXPECT_FALSE(ReadDesktopState(file_, state, 200, 130, true));
    EXPECT_EQ(state.TreeWidth, 123);

    // Once the file exists, even holding one unrelated key, the read returns true and fills
    // first-start values. Those are tree 250, list 270, every pane shown, columns 1 and 2 from the
    // passed 200 and 130, column 3 zero, sort on column 2 descending, filter time 4, label 3 and
    // no tree selection (-1).
    ProfileFile(file_).WriteString("System", "Language", "eng.ini");
    ASSERT_TRUE(ReadDesktopState(file_, state, 200, 130, true));
    EXPECT_EQ(state.TreeWidth, 250);
    EXPECT_EQ(state.ListHeight, 270);
    EXPECT_TRUE(state.ShowChannelTree);
    EXPECT_TRUE(state.ShowNewsList);
    EXPECT_TRUE(state.ShowStatusBar);
    EXPECT_TRUE(state.ShowSearchTool);
    EXPECT_TRUE(state.ShowFilterTool);
    EXPECT_EQ(state.ColumnWidths[1], 200);
    EXPECT_EQ(state.ColumnWidths[2], 130);
    EXPECT_EQ(state.ColumnWidths[3], 0);
    EXPECT_EQ(state.SortColumn, 2);
    EXPECT_TRUE(state.SortDescending);
    EXPECT_EQ(state.FilterTime, 4);
    EXPECT_EQ(state.FilterLabel, 3);
    EXPECT_EQ(state.TreeItemID, -1);
}

// Stored indexes out of range fall back to the first-start values: sort column 7 becomes 2, time 9
// becomes 4 and label -2 becomes 3.
TEST_F(DesktopState, InvalidIndexesFallBack) {
    ProfileFile file(file_);
    file.WriteInteger("News Listview", "SortColumn", 7);
    file.WriteInteger("News filter", "Time", 9);
    file.WriteInteger("News filter", "Label", -2);
    TDesktopState state;
    ASSERT_TRUE(ReadDesktopState(file_, state, 200, 130, true));
    EXPECT_EQ(state.SortColumn, 2);
    EXPECT_EQ(state.FilterTime, 4);
    EXPECT_EQ(state.FilterLabel, 3);
}

// Ten history entries are written first, then three, and the second write must remove the keys of
// the first write that are beyond the new count. With about:blank as the text, no Words key is
// expected.
TEST_F(DesktopState, AddressBoxKeepsWebAddressesAndDropsOldHistoryKeys) {
    TDesktopState state;
    for (int i = 0; i < 10; ++i)
        state.AddressHistory.push_back("http://h" + std::to_string(i) + "/");
    state.AddressText = "http://kept/";
    WriteDesktopState(file_, state, true);
    // Shrinking to three entries leaves keys from the ten-entry write for the second write to
    // clear.
    state.AddressHistory.resize(3);
    state.AddressText = "about:blank";
    WriteDesktopState(file_, state, true);
    ProfileFile file(file_);
    EXPECT_FALSE(file.ValueExists("Internet Explorer", "Words"));
    EXPECT_TRUE(file.ValueExists("Internet Explorer", "Words2"));
    EXPECT_FALSE(file.ValueExists("Internet Explorer", "Words3"));
    EXPECT_FALSE(file.ValueExists("Internet Explorer", "Words9"));
    // Other histories keep keys beyond their current count.
    state.FilterHistory = {"a", "b", "c"};
    WriteDesktopState(file_, state, true);
    state.FilterHistory = {"a"};
    WriteDesktopState(file_, state, true);
    EXPECT_TRUE(file.ValueExists("News filter", "Title words2"));
}

// Writing with SaveDesktop off must not store the selection keys at all.
TEST_F(DesktopState, SelectionKeysOnlyWithSaveDesktop) {
    TDesktopState state;
    state.TreeItemID = 5;
    state.ListItemID = 9;
    WriteDesktopState(file_, state, false);
    EXPECT_FALSE(ProfileFile(file_).ValueExists("Main Style", "mTreeView.itemID"));
    WriteDesktopState(file_, state, true);
    TDesktopState read;
    // Reading with SaveDesktop off ignores the stored item IDs even though the file holds them,
    // and both come back as -1.
    ASSERT_TRUE(ReadDesktopState(file_, read, 200, 130, false));
    EXPECT_EQ(read.TreeItemID, -1);
    EXPECT_EQ(read.ListItemID, -1);
    // No selected node: the channel flag stays as it was.
    state.TreeItemID = -1;
    // The false here must not reach the file, because the tree item ID is -1.
    state.TreeItemIsChannel = false;
    WriteDesktopState(file_, state, true);
    // ReadBool falls back to false, so the true can only come from the earlier SaveDesktop write
    // of the struct's default flag.
    EXPECT_TRUE(ProfileFile(file_).ReadBool("Main Style", "mTreeView.itemIDisChannel", false));
}

// The tree holds folder 101, with folder 102 inside it holding channel 7, and a watch group
// holding watch 8. Only the expanded nodes are written, one ID per line in tree order, so the
// collapsed 102 is absent from the file.
TEST_F(DesktopState, ExpandedNodesAndStoredSelectionFindTheirNodes) {
    TChannelTree tree;
    TTreeNode* a = Add(tree, nullptr, 101, TNodeKind::Group);
    TTreeNode* b = Add(tree, a, 102, TNodeKind::Group);
    Add(tree, b, 7, TNodeKind::Channel);
    TTreeNode* watches = Add(tree, nullptr, kWatchGroupKey, TNodeKind::WatchGroup);
    TTreeNode* watch = Add(tree, watches, 8, TNodeKind::Watch);
    a->SetExpanded(true);
    watches->SetExpanded(true);
    WriteExpandedNodes(home_, ExpandedNodeIDs(tree));
    EXPECT_EQ(*ReadWholeFile(ExpandedNodesFileName(home_)), "101\n10\n");

    a->SetExpanded(false);
    watches->SetExpanded(false);
    // A hand-written file checks the reader: an unparsable line comes back as -1, an unknown 999
    // is kept, and the order is kept as written.
    WriteFileAtomically(ExpandedNodesFileName(home_), "101\nnonsense\n999\n102\n");
    const auto ids = ReadExpandedNodes(home_);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{101, -1, 999, 102}));
    // Restoring expands 101 and 102, passes over -1 and 999 without harm, and leaves the watch
    // group collapsed because its ID is not in the list.
    RestoreExpandedNodes(tree, ids);
    EXPECT_TRUE(a->Expanded());
    EXPECT_TRUE(b->Expanded());
    EXPECT_FALSE(watches->Expanded());

    // A channel and a folder are found by their flag; a watch stored as a channel is found too.
    EXPECT_EQ(FindDesktopNode(tree, 7, true)->Data()->ID, 7);
    EXPECT_EQ(FindDesktopNode(tree, 102, false), b);
    EXPECT_EQ(FindDesktopNode(tree, 8, true), watch);
    // An unknown ID and -1 both give nullptr rather than some other node.
    EXPECT_EQ(FindDesktopNode(tree, 55, true), nullptr);
    EXPECT_EQ(FindDesktopNode(tree, -1, false), nullptr);

    // After the file is deleted, reading gives an empty list rather than failing.
    DeleteExpandedNodes(home_);
    EXPECT_FALSE(FileExists(ExpandedNodesFileName(home_)));
    EXPECT_TRUE(ReadExpandedNodes(home_).empty());
}

} // namespace
} // namespace tw
