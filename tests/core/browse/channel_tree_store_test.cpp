// Loading the channel tree from a store made in a temporary home: order, counts and
// captions, the loading flags, the counts cache and its freshness, new nodes and their rows,
// properties written back, totals and new-item indicators, and the folder paths of nodes.
#include "app/global.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/options_apply.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_cleanup.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Each test gets its own temporary home with a data module over it. The helpers insert rows with
// plain SQL, so tests choose the keys, parents, kinds and line numbers the loader has to order and
// count.
class ChannelTreeStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-tree-XXXXXX").string();
        // mkdtemp replaces the XXXXXX with a unique name; if it fails, the ASSERT ends SetUp
        // before anything uses the folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Ends with "/" because paths are made by appending to it, as in HomeFolder +
        // "DownLoad/..." in NodeDownloadFolder below.
        settings_.HomeFolder = pattern + "/";
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        // Far in the past: a counts cache written now is fresh.
        settings_.EnterTime = EncodeDate(2000, 1, 1);
    }
    void TearDown() override {
        // Releases the data module before its folder is deleted.
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }

    void Group(std::int64_t id, std::int64_t parent, const std::string& title, TNodeKind kind,
               int lineNo, const std::string& link = "") {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,?,?,?,?,?)",
                     {id, parent, title, link, StoredNumber(kind), lineNo});
    }
    // Every channel gets the same fixed values: autoupdate 1, interval 60, maxnews 200, content
    // 1234 and downtime 40000.5. LoadsOrderCountsAndCaptions checks each of these on channel 2.
    void Channel(std::int64_t id, std::int64_t group, const std::string& title, int lineNo,
                 TNodeKind kind = TNodeKind::Channel,
                 const std::string& link = "http://example.com/feed") {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,?,?,1,60,200,1234,40000.5)",
                     {id, group, title, link, StoredNumber(kind), lineNo});
    }
    // `states`: one letter per item, "r" read, "u" unread, "h" hidden (unread), "g"/"b"/"x"
    // labelled green, blue or red (unread).
    void News(std::int64_t channel, const std::string& states, const std::string& watches = "") {
        for (char state : states) {
            // Only 'r' sets ifread to 'Y'. Every other letter stays unread and chooses the mark,
            // and an unknown letter gives the plain mark 'N'.
            const char mark = state == 'h'   ? 'H'
                              : state == 'g' ? 'G'
                              : state == 'b' ? 'B'
                              : state == 'x' ? 'R'
                                             : 'N';
            // Keys come from lastNewsId_, so rows never share a New_id across calls.
            DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,watches) "
                         "values(?,?,?,?,'t','l',?)",
                         {++lastNewsId_, channel, SQLChar(state == 'r' ? 'Y' : 'N'), SQLChar(mark),
                          watches});
        }
    }

    // Two top-level folders in line order, a subfolder, channels with read and hidden news,
    // the Watches folder with both kinds of watch, and the Labels folder with its labels.
    void BuildFixture() {
        Group(kLabelGroupKey, 0, "Label", TNodeKind::LabelGroup, 900);
        Group(kRedLabelKey, kLabelGroupKey, "Red", TNodeKind::Label, 10);
        Group(kGreenLabelKey, kLabelGroupKey, "Green", TNodeKind::Label, 20);
        Group(kBlueLabelKey, kLabelGroupKey, "Blue", TNodeKind::Label, 30);
        Group(kWatchGroupKey, 0, "Watches", TNodeKind::WatchGroup, 800);
        Group(101, 0, "News", TNodeKind::Group, 2);
        Group(102, 0, "Tech", TNodeKind::Group, 1);
        Group(103, 101, "Local", TNodeKind::Group, 1);
        Channel(1, 101, "All read", 2);
        News(1, "rrrrr");
        Channel(2, 101, "Mixed", 1);
        News(2, "rruuhgbx"); // 8 rows, 7 shown, 2 read, 5 unread
        Channel(3, 103, "Quiet", 1);
        Channel(4, 0, "Top", 950); // after the Labels folder
        // ";7;" names the saved watch, which does not match by this field. Only the rows added
        // later with ";6;" count for the keyword watch 6: Keyword(1/2).
        News(4, "u", ";7;");
        Channel(5, 102, "Tech feed", 1);
        News(5, "rr");
        // An empty link makes this a keyword watch: it matches rows whose watches field contains
        // ";6;".
        Channel(6, kWatchGroupKey, "Keyword", 1, TNodeKind::Watch, "");
        News(4, "ur", ";6;");
        // For a saved watch the link holds its SQL condition. Here that is the three rows of
        // channel 4, two of them unread, so Saved(2/3).
        Channel(7, kWatchGroupKey, "Saved", 2, TNodeKind::Watch, "title='t' and Channel_id=4");
    }

    // Indents two spaces per level, so the expected vectors show how the nodes nest.
    std::vector<std::string> Captions(const TChannelTree& tree) {
        std::vector<std::string> captions;
        for (TTreeNode* node : tree.Items())
            captions.push_back(std::string(node->Level() * 2, ' ') + node->Text());
        return captions;
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
};

TEST_F(ChannelTreeStore, EmptyStoreGivesEmptyTreeWithoutSelection) {
    TChannelTree tree;
    // withCounts set: channels show (unread/total) and folders show the unread sum below them.
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_TRUE(tree.Empty());
    EXPECT_EQ(tree.Selected(), nullptr);
}

TEST_F(ChannelTreeStore, LoadsOrderCountsAndCaptions) {
    BuildFixture();
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(Captions(tree),
              (std::vector<std::string>{"Tech",             // no unread below: plain title
                                        "  Tech feed(0/2)", //
                                        "News(5)",          //
                                        "  Local",          //
                                        "    Quiet(0/0)",   //
                                        "  Mixed(5/7)",     // the hidden item counts nowhere
                                        "  All read(0/5)",  //
                                        "Watches(3)",       //
                                        "  Keyword(1/2)",   //
                                        "  Saved(2/3)",     // the three items of channel 4
                                        "Label",            // the Labels folder shows no count
                                        "  Red(1)",         //
                                        "  Green(1)",       //
                                        "  Blue(1)",        //
                                        "Top(2/3)"}));
    // Loading selects the first top-level node.
    ASSERT_NE(tree.Selected(), nullptr);
    EXPECT_EQ(tree.Selected()->Text(), "Tech");

    // With true only channel nodes match. Watch 6 is a row of the same Channel table, yet it is
    // found only with false (below).
    const TTreeNode* mixed = FindNodeByID(tree, 2, true);
    ASSERT_NE(mixed, nullptr);
    const TNodeInfo& info = *mixed->Data();
    // Mixed has 8 rows: the hidden row leaves 7, of which 2 are read.
    EXPECT_EQ(info.Total, 7);
    EXPECT_EQ(info.ReadCount, 2);
    EXPECT_EQ(info.Interval, 60);
    EXPECT_EQ(info.MaxNews, 200);
    EXPECT_EQ(info.ContentLen, 1234);
    EXPECT_DOUBLE_EQ(info.DownTime, 40000.5);
    EXPECT_TRUE(info.AutoUpdate);
    EXPECT_TRUE(info.IsChannel);
    EXPECT_EQ(info.IconIndex, -1);
    EXPECT_EQ(mixed->ImageIndex(), kChannelImage);
    const TTreeNode* watch = FindNodeByID(tree, 6, false);
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->Data()->IsChannel);
    EXPECT_EQ(FindNodeByID(tree, 6, true), nullptr);
    const TTreeNode* labels = FindNodeByID(tree, kLabelGroupKey, false);
    EXPECT_EQ(labels->ImageIndex(), 6);
    // CountSubNodes counts every node below the folder, not only its children: Local, Quiet, Mixed
    // and All read make 4.
    EXPECT_EQ(CountSubNodes(FindNodeByID(tree, 101, false)), 4);
    // Item(0) of Local is Quiet, a leaf, so the count is 0.
    EXPECT_EQ(CountSubNodes(FindNodeByID(tree, 103, false)->Item(0)), 0);
    EXPECT_EQ(LabelCount(DB(), kGreenLabelKey), 1);
    EXPECT_EQ(LabelCount(DB(), 77), 1); // any other key is the red label
}

// Without a cache every channel is counted at once; each count must still be the channel's
// own rule: the rows not hidden, and of those the ones read ("Y" only).
TEST_F(ChannelTreeStore, CountingEveryChannelAtOnceKeepsEachChannelsRule) {
    BuildFixture();
    // "rhu" gives a read row, a hidden unread row and an unread row. The update below hides the
    // read row too.
    Channel(8, 102, "Odd rows", 2);
    News(8, "rhu");
    // A hidden read item counts nowhere; a lower-case read mark is not read; news of a
    // channel that is gone count for no node.
    DB().SQLExec("update News set mark='H' where Channel_id=8 and ifread='Y'");
    DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                 "values(?,8,'y','N','t','l')",
                 {++lastNewsId_});
    DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                 "values(?,99,'Y','N','t','l')",
                 {++lastNewsId_});
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    int channels = 0;
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo& info = *node->Data();
        if (info.NodeKind != TNodeKind::Channel)
            continue;
        ++channels;
        SCOPED_TRACE(info.Title);
        // Each channel's counts are checked against a separate query for that channel alone.
        EXPECT_EQ(info.Total,
                  DB().SQLValueInt("select Count(*) from News where Channel_id=? and mark<>'H'",
                                   {info.ID}, -1));
        EXPECT_EQ(info.ReadCount, DB().SQLValueInt("select Count(*) from News where Channel_id=? "
                                                   "and mark<>'H' and ifRead='Y'",
                                                   {info.ID}, -1));
    }
    // Channels 1 to 5 and 8. The watches are rows of the Channel table but are not of the Channel
    // kind.
    EXPECT_EQ(channels, 6);
    // Only the 'u' row and the 'y' row remain: total 2, and neither counts as read, so 2 unread.
    EXPECT_EQ(FindNodeByID(tree, 8, true)->Text(), "Odd rows(2/2)");
    EXPECT_EQ(FindNodeByID(tree, 3, true)->Text(), "Quiet(0/0)");
    // Tech's count is Tech feed's 0 unread plus Odd rows' 2.
    EXPECT_EQ(FindNodeByID(tree, 102, false)->Text(), "Tech(2)");
}

TEST_F(ChannelTreeStore, WithoutCountsCaptionsArePlainTitles) {
    BuildFixture();
    TChannelTree tree;
    // With empty options every caption is the bare title. Indexes follow the order of the full
    // fixture: 1 Tech feed, 2 News, 11 Red.
    LoadChannelTree(tree, *dm_, settings_, {});
    const std::vector<std::string> captions = Captions(tree);
    EXPECT_EQ(captions[1], "  Tech feed");
    EXPECT_EQ(captions[2], "News");
    EXPECT_EQ(captions[11], "  Red");
}

TEST_F(ChannelTreeStore, ImportPickerShowsRootAndPlainGroupsOnly) {
    BuildFixture();
    TChannelTree tree;
    // groupsOnly drops channels, addRoot puts a "(Root)" node first, and excludeSpecial drops the
    // Watches and Labels folders.
    LoadChannelTree(tree, *dm_, settings_,
                    {.groupsOnly = true, .addRoot = true, .excludeSpecial = true});
    EXPECT_EQ(Captions(tree), (std::vector<std::string>{"(Root)", "Tech", "News", "  Local"}));
    // The root carries ID 0, the parent key of top-level rows.
    EXPECT_EQ(tree.TopItem(0)->Data()->ID, 0);
    EXPECT_EQ(tree.TopItem(0)->ImageIndex(), 1);
}

TEST_F(ChannelTreeStore, FavoritesComeOnlyWhenShownAndNotExcluded) {
    int calls = 0;
    // The loader is a global hook. Its lambda holds a reference to the local calls, so it is
    // cleared at the end before calls goes out of scope.
    SetFavoritesTreeLoader([&](TChannelTree&, TDataModule&) { ++calls; });
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    settings_.Favorites = 1;
    // excludeSpecial keeps favorites out even once they are shown.
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true, .excludeSpecial = true});
    EXPECT_EQ(calls, 0);
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(calls, 1);
    SetFavoritesTreeLoader(nullptr);
}

TEST_F(ChannelTreeStore, CountsCacheServesOneStartAfterANormalExitOnly) {
    BuildFixture();
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    SaveTreeCounts(tree, settings_.HomeFolder); // a normal exit
    // The cache is a plain text file in the home folder. A failed read gives an empty optional.
    const auto saved = ReadWholeFile(TreeCountsFileName(settings_.HomeFolder));
    ASSERT_TRUE(saved);
    // Counts, kind and key of every node in flat order.
    EXPECT_EQ(saved->substr(0, 25), "0;0;0;102\n2;2;14;5\n5;0;0;");

    // News stored after the cache was written: a load from the fresh cache does not see it.
    News(5, "uu");
    // EnterTime is the year 2000, so the cache written just now is fresh and this load uses it.
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(Captions(tree)[0], "Tech(0)"); // from the cache: folders always show a count
    EXPECT_EQ(Captions(tree)[1], "  Tech feed(0/2)");
    EXPECT_EQ(Captions(tree)[3], "  Local(0)");
    EXPECT_EQ(Captions(tree)[2], "News(5)");

    // That run ends without a normal exit (killed) after the store changed: the next start
    // counts from the store.
    DB().SQLExec("update News set ifread='Y'");
    // The cache already served the load above, so this load counts from the store. After the
    // update all four rows of Tech feed are read, and Tech, with no unread below, is a plain title
    // again.
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(Captions(tree)[0], "Tech");
    EXPECT_EQ(Captions(tree)[1], "  Tech feed(0/4)");

    // A cache written before the program's start recorded in the settings is not used.
    SaveTreeCounts(tree, settings_.HomeFolder);
    DB().SQLExec("update News set ifread='N'");
    // Moves the recorded start one second (1/86400 of a day) past the cache's writing, so the
    // cache just saved is too old and the store gives 4/4.
    settings_.EnterTime = Now() + 1.0 / 86400;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(Captions(tree)[1], "  Tech feed(4/4)");

    settings_.EnterTime = EncodeDate(2000, 1, 1);
    // Even with a fresh start time, turning the cache off makes every load count from the store.
    settings_.UseCountsCache = false;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    EXPECT_EQ(Captions(tree)[1], "  Tech feed(4/4)");

    InvalidateTreeCounts(settings_.HomeFolder);
    // After invalidation the cache is not valid even for the old start time.
    EXPECT_FALSE(TreeCountsCacheValid(settings_.HomeFolder, settings_.EnterTime));
}

TEST_F(ChannelTreeStore, CountsCacheLinesBelongToTheirNodeWhateverTheOrder) {
    Group(101, 0, "G", TNodeKind::Group, 1);
    Channel(1, 101, "A", 1);
    Channel(2, 101, "B", 2);
    Channel(3, 0, "C", 2);
    News(3, "uuu");
    News(1, "ur");
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    SaveTreeCounts(tree, settings_.HomeFolder);

    // The next start loads another order (B first, a new channel D ahead of everything): each
    // channel still shows its own counts, and D, which has no line, is counted.
    DB().SQLExec("update Channel set line_No=0 where Channel_id=2");
    Channel(4, 0, "D", 0);
    News(4, "uu");
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    // Cache lines are matched by node, not by position: A keeps 1/2 and C keeps 3/3, while D has
    // no line and is counted from the store.
    EXPECT_EQ(Captions(tree),
              (std::vector<std::string>{"D(2/2)", "G(1)", "  B(0/0)", "  A(1/2)", "C(3/3)"}));

    // Lines in the tree-order form of older versions, damaged lines and lines of other
    // nodes match no channel: every channel is counted.
    struct CacheCase {
        const char* content;
    } caches[] = {
        {"99;1\r\nx;4\n7\n0;0\n"},
        {"9;9;14;77\n9;9;0;1\n;;14;1\n5;9;14;2\n-1;0;14;3\n"},
    };
    for (const CacheCase& c : caches) {
        // Each damaged content replaces the saved cache before the load. Every caption must still
        // equal the store's counts.
        WriteFileAtomically(TreeCountsFileName(settings_.HomeFolder), c.content);
        LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
        EXPECT_EQ(Captions(tree),
                  (std::vector<std::string>{"D(2/2)", "G(1)", "  B(0/0)", "  A(1/2)", "C(3/3)"}))
            << c.content;
    }
}

TEST_F(ChannelTreeStore, ATreeBuiltLiveLoadsInTheSameOrder) {
    // Folders and channels in the order a user makes them: a channel at the top before any
    // folder, the special folders, a channel after them, channels and a folder below a folder.
    Group(kWatchGroupKey, 0, "Watches", TNodeKind::WatchGroup, 800);
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    // direct makes AddTreeNode write its row to the store at once, where it would otherwise queue
    // it for the statement sink (see QueuedStatementsGoToTheDataModulesSink).
    const auto add = [&](TNodeKind kind, TTreeNode* parent, const char* title) {
        TTreeNode* node =
            AddTreeNode(*dm_, settings_, tree,
                        {.kind = kind, .parent = parent, .title = title, .direct = true});
        EXPECT_NE(node, nullptr) << title;
        return node;
    };
    add(TNodeKind::Channel, nullptr, "first channel");
    TTreeNode* folder = add(TNodeKind::Group, nullptr, "folder");
    add(TNodeKind::Channel, folder, "inner channel");
    add(TNodeKind::Group, folder, "inner folder");
    add(TNodeKind::Channel, nullptr, "last channel");
    const std::vector<std::string> live = Captions(tree);
    EXPECT_EQ(live, (std::vector<std::string>{"Watches", "first channel(0/0)", "folder(0)",
                                              "  inner channel(0/0)", "  inner folder(0)",
                                              "last channel(0/0)"}));
    // The live tree is saved as a normal exit would save it, and the next load reads that cache.
    SaveTreeCounts(tree, settings_.HomeFolder);
    TChannelTree restarted;
    LoadChannelTree(restarted, *dm_, settings_, {.withCounts = true});
    // Same order as live. Only Watches differs: loaded from the cache it shows (0), where counted
    // live it was a plain title.
    EXPECT_EQ(Captions(restarted),
              (std::vector<std::string>{"Watches(0)", "first channel(0/0)", "folder(0)",
                                        "  inner channel(0/0)", "  inner folder(0)",
                                        "last channel(0/0)"}));
}

TEST_F(ChannelTreeStore, FolderLoopsInTheStoreDoNotHangLoading) {
    // Key 0 with parent 0 is its own parent and also the root's key. The load must take the row
    // once and not recurse forever.
    Group(0, 0, "Self", TNodeKind::Group, 1);
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true, .groupsOnly = true});
    EXPECT_EQ(tree.NodeCount(), 1);
}

TEST_F(ChannelTreeStore, AddTreeNodeWritesRowsWithQuotesAndPercent) {
    const std::string title = "Bob's 100% \"feed\"";
    TChannelTree tree;
    TTreeNode* group = AddTreeNode(*dm_, settings_, tree,
                                   {.kind = TNodeKind::Group, .title = "It's 50%", .direct = true});
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Text(), "It's 50%(0)");
    // A new folder without a key gets one of at least 101, the range the fixture's plain folders
    // use.
    EXPECT_GE(group->Data()->ID, 101);
    EXPECT_EQ(group->Data()->LineNo, 1);
    for (int i = 0; i < 3; ++i)
        AddTreeNode(*dm_, settings_, tree,
                    {.kind = TNodeKind::Group,
                     .parent = group,
                     .title = "sub",
                     .lineNo = 5 + i,
                     .direct = true});
    TTreeNode* fourth =
        AddTreeNode(*dm_, settings_, tree,
                    {.kind = TNodeKind::Group, .parent = group, .title = "sub4", .direct = true});
    ASSERT_NE(fourth, nullptr);
    // One above its siblings' numbers, so that it stays last after a restart.
    EXPECT_EQ(DB().SQLValueInt("select line_no from ChannelGroup where Group_ID=?",
                               {fourth->Data()->ID}, -1),
              8);

    // TTL becomes the interval of the next new channel (1440 below).
    settings_.TTL = 1440;
    TTreeNode* channel = AddTreeNode(*dm_, settings_, tree,
                                     {.kind = TNodeKind::Channel,
                                      .parent = group,
                                      .title = title,
                                      .link = "http://a/?q=1%20",
                                      .description = "desc 5%",
                                      .updateTime = 45000.123,
                                      .direct = true});
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Text(), title + "(0/0)");
    EXPECT_EQ(channel->ImageIndex(), kChannelImage);
    EXPECT_EQ(channel->Data()->Interval, 1440);
    EXPECT_EQ(channel->Data()->MaxNews, 500);
    // In the stored title the quotes stay as they are and "%" is written as "#1$;". The caption
    // above keeps the "%".
    EXPECT_EQ(
        DB().SQLValue("select title from Channel where Channel_id=?", {channel->Data()->ID}, ""),
        "Bob's 100#1$; \"feed\"");
    // The row's downtime is the updateTime passed in.
    EXPECT_DOUBLE_EQ(std::stod(DB().SQLValue("select downtime from Channel where Channel_id=?",
                                             {channel->Data()->ID}, "")),
                     45000.123);
    // With ApplyAllChannel cleared, the new channel does not take TTL 1440; it gets 120.
    settings_.ApplyAllChannel = false;
    TTreeNode* other =
        AddTreeNode(*dm_, settings_, tree,
                    {.kind = TNodeKind::Channel, .title = "o", .link = "x", .direct = true});
    EXPECT_EQ(other->Data()->Interval, 120);

    channel->Data()->Title = "Renamed 'x' 10%";
    channel->Data()->Description = "d%";
    channel->Data()->Interval = 30;
    channel->Data()->AutoUpdate = false;
    // Writes the changed title, description, interval and autoupdate back to the channel's row.
    SaveNodeProperties(*dm_, channel);
    group->Data()->Title = "Group's 1%";
    // Changes the folder into an outline folder with a link, both saved with the title.
    group->Data()->NodeKind = TNodeKind::OutlineGroup;
    group->Data()->Link = "http://o/opml";
    SaveNodeProperties(*dm_, group);

    // A new tree loaded from the rows shows that the changes were stored, with "%" read back as
    // written.
    TChannelTree loaded;
    LoadChannelTree(loaded, *dm_, settings_, {});
    const TTreeNode* reloaded = FindNodeByID(loaded, channel->Data()->ID, true);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->Data()->Title, "Renamed 'x' 10%");
    EXPECT_EQ(reloaded->Data()->Description, "d%");
    EXPECT_EQ(reloaded->Data()->Link, "http://a/?q=1%20");
    EXPECT_EQ(reloaded->Data()->Interval, 30);
    EXPECT_FALSE(reloaded->Data()->AutoUpdate);
    const TTreeNode* reloadedGroup = FindNodeByID(loaded, group->Data()->ID, false);
    EXPECT_EQ(reloadedGroup->Data()->Title, "Group's 1%");
    EXPECT_EQ(reloadedGroup->Data()->NodeKind, TNodeKind::OutlineGroup);
    EXPECT_EQ(reloadedGroup->Data()->Link, "http://o/opml");
    // The outline folder's image follows its new kind.
    EXPECT_EQ(reloadedGroup->ImageIndex(), 3);
}

TEST_F(ChannelTreeStore, AddTreeNodeAddsNothingWhenTheRowFails) {
    Group(150, 0, "taken", TNodeKind::Group, 1);
    TChannelTree tree;
    // Key 150 is already taken, so the insert fails. No node is added and nullptr is returned.
    EXPECT_EQ(AddTreeNode(*dm_, settings_, tree,
                          {.kind = TNodeKind::Group, .title = "dup", .key = 150, .direct = true}),
              nullptr);
    EXPECT_TRUE(tree.Empty());
}

TEST_F(ChannelTreeStore, QueuedStatementsGoToTheDataModulesSink) {
    struct Queued {
        std::string sql;
        size_t values;
        bool start;
    };
    struct RecordingSink : TStatementSink {
        void QueueSQL(std::string sql, std::vector<SQLParam> values, bool start) override {
            queued.push_back({std::move(sql), values.size(), start});
        }
        void StartSqlWorker() override {}
        bool PauseSqlWorker() override { return false; }
        void ResumeSqlWorker() override {}
        std::vector<Queued> queued;
    } sink;
    std::vector<Queued>& queued = sink.queued;
    // While a sink is set, statements go to it instead of the store. The data module keeps only a
    // pointer to this local, so the pointer is cleared at the end of the test.
    dm_->SetStatementSink(&sink);
    TChannelTree tree;
    // Without direct the new row is queued, yet the node is still added to the tree at once.
    TTreeNode* node = AddTreeNode(*dm_, settings_, tree, {.kind = TNodeKind::Watch, .title = "w"});
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->Data()->IsChannel);
    SaveNodeProperties(*dm_, node);
    ASSERT_EQ(queued.size(), 2u);
    // rfind with position 0 checks only the start of the text: the statement begins with this
    // prefix.
    EXPECT_EQ(queued[0].sql.rfind("Insert into Channel(", 0), 0u);
    EXPECT_EQ(queued[0].values, 10u); // with its line number
    EXPECT_EQ(queued[1].sql.rfind("Update Channel set", 0), 0u);
    // The update asks the sink to start its worker.
    EXPECT_TRUE(queued[1].start);
    // Nothing reached the store itself.
    EXPECT_EQ(DB().SQLValueInt("select count(*) from Channel", {}, -1), 0);
    dm_->SetStatementSink(nullptr);
}

TEST_F(ChannelTreeStore, NewItemsFromSeveralWorkersAddUpUnderTheLock) {
    TChannelTree tree;
    auto make = [&](TTreeNode* parent, const std::string& title, TNodeKind kind) {
        auto info = std::make_unique<TNodeInfo>();
        info->Title = title;
        info->NodeKind = kind;
        // Each node starts with the image of its kind.
        return tree.AddChild(parent, std::move(info), title, NodeKindImage(kind));
    };
    TTreeNode* top = make(nullptr, "Top", TNodeKind::OutlineGroup);
    TTreeNode* open = make(top, "Open", TNodeKind::Group);
    std::vector<TTreeNode*> channels;
    for (int i = 0; i < 4; ++i)
        channels.push_back(make(open, "c" + std::to_string(i), TNodeKind::Channel));
    // Only the inner folder is open. The top folder stays collapsed, and its image below depends
    // on that.
    open->SetExpanded(true);

    constexpr int kRounds = 2000;
    std::vector<std::thread> workers;
    for (TTreeNode* channel : channels) {
        workers.emplace_back([channel] {
            // Each worker adds 2000 and takes back 1000 (the odd rounds), a net 1000. Four workers
            // give 4000 on each ancestor, and any lost update would show as a lower total.
            for (int i = 0; i < kRounds; ++i) {
                AddNewToAncestors(channel, 1);
                if (i % 2 == 1)
                    AddNewToAncestors(channel, -1);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(top->Data()->NewCount, 4 * kRounds / 2);
    EXPECT_EQ(open->Data()->NewCount, 4 * kRounds / 2);
    EXPECT_EQ(top->ImageIndex(), kNewItemsImage); // collapsed
    EXPECT_EQ(open->ImageIndex(), 1);             // expanded: keeps its kind's image

    // Subtracting the whole 4000 in one call brings the count to 0. The top folder goes back to
    // image 3, the image of an outline folder.
    AddNewToAncestors(channels[0], -4 * kRounds / 2);
    EXPECT_EQ(top->ImageIndex(), 3);
    EXPECT_EQ(top->Data()->NewCount, 0);
    // A null node is accepted and the call returns without touching the tree.
    AddNewToAncestors(nullptr, 1);
}

TEST_F(ChannelTreeStore, NodePathsStayInsideTheDownloadFolder) {
    TChannelTree tree;
    auto make = [&](TTreeNode* parent, const std::string& title) {
        auto info = std::make_unique<TNodeInfo>();
        info->Title = title;
        return tree.AddChild(parent, std::move(info), title, 1);
    };
    TTreeNode* group = make(nullptr, "News 50%");
    TTreeNode* channel = make(group, "Daily: world");
    // "%" and ":" stay in the path, and each level ends with "/".
    EXPECT_EQ(NodePath(channel), "News 50%/Daily: world/");
    // The download folder is the home folder, then "DownLoad/", then the node's path.
    EXPECT_EQ(NodeDownloadFolder(settings_.HomeFolder, channel),
              settings_.HomeFolder + "DownLoad/News 50%/Daily: world/");
    // ".." becomes "_.", and "../../etc/x" becomes "_._.._etc_x": the leading dot and every "/"
    // turn into "_", and inner dots stay. Neither name can leave its parent folder.
    TTreeNode* sneaky = make(make(nullptr, ".."), "../../etc/x");
    EXPECT_EQ(NodePath(sneaky), "_./_._.._etc_x/");
    // An empty title still gives a folder name: "_".
    EXPECT_EQ(NodePath(make(nullptr, "")), "_/");
    // The leading blank and dot leave a single "_", the newline and the escape byte each become
    // "_", and the trailing blank is gone.
    EXPECT_EQ(NodePath(make(nullptr, " .hidden\n\x1b[31m ")), "_hidden__[31m/");
    // A title longer than a name may be is cut at a character boundary.
    std::string longTitle;
    for (int i = 0; i < 200; ++i)
        longTitle += "\xc3\xa9"; // é
    const std::string cut = NodePath(make(nullptr, longTitle));
    // 200 two-byte characters are 400 bytes. The name is cut to at most kMaxPathComponentBytes,
    // plus its "/", and still ends on a whole é.
    EXPECT_LE(cut.size(), kMaxPathComponentBytes + 1);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xc3\xa9/");
}

TEST_F(ChannelTreeStore, RecountAfterCleanupMatchesAFreshLoad) {
    BuildFixture();
    struct Case {
        TCleanupOptions options;
        const char* what;
    } cases[] = {
        {{.olderThanDays = 0, .includeUnread = false, .includeLabelled = false}, "read only"},
        {{.olderThanDays = 0, .includeUnread = true, .includeLabelled = false}, "keep labels"},
        {{.olderThanDays = 0, .includeUnread = true, .includeLabelled = true}, "everything"},
    };
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {.withCounts = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case removes more than the one before, on the same store, and the recount must
        // follow each time.
        RunNewsCleanup(DB(), c.options);
        int steps = 0;
        // The progress callback runs twice for each node of the tree.
        RecountChannelTree(tree, *dm_, [&steps] { ++steps; });
        EXPECT_EQ(steps, 2 * tree.NodeCount());
        TChannelTree fresh;
        LoadChannelTree(fresh, *dm_, settings_, {.withCounts = true});
        // The recounted captions equal those of a fresh load from the cleaned store.
        EXPECT_EQ(Captions(tree), Captions(fresh));
    }
}

TEST_F(ChannelTreeStore, ChannelDefaultsReachEveryChannelOnlyWhenApplied) {
    BuildFixture();
    TChannelTree tree;
    LoadChannelTree(tree, *dm_, settings_, {});
    // Keeps the secrets of this TGlobal in memory.
    SetSecretStoreMemoryOnly(true);
    TGlobal global(settings_.HomeFolder, TGlobal::Mode::Headless);
    const struct {
        bool applyAll;
        int minutes;
        int maxNews;
        bool written;
        int storedInterval; // every channel row afterwards
    } cases[] = {
        {false, 30, 100, false, 60}, // cleared: channels keep their own values
        {true, 120, 500, false, 60}, // the defaults did not change: nothing is written
        {true, 45, 500, true, 45},   // "43 minute"
        {true, 45, 200, true, 45},
    };
    for (const auto& c : cases) {
        // Reset every round, so each case starts from a TTL of 120 and 500 items.
        global.TTL = 120;
        global.MaximumItems = 500;
        const bool written = ApplyChannelDefaults(global, dm_->Statements(), &tree, c.applyAll,
                                                  c.minutes, c.maxNews);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(global.ApplyAllChannel, c.applyAll);
        // Counts every row of the Channel table, watches included, since the fixture gave them
        // interval 60 too. Afterwards no row differs from the expected interval.
        EXPECT_EQ(DB().SQLValueInt("select Count(*) from Channel where interval<>?",
                                   {c.storedInterval}, -1),
                  0);
        if (c.written) {
            EXPECT_EQ(global.TTL, c.minutes);
            EXPECT_EQ(
                DB().SQLValueInt("select Count(*) from Channel where maxnews<>?", {c.maxNews}, -1),
                0);
            // The channel nodes already in the tree get the new interval too, without a reload.
            for (TTreeNode* node : tree.Items()) {
                if (node->Data()->IsChannel) {
                    EXPECT_EQ(node->Data()->Interval, c.minutes);
                }
            }
        }
    }
}

TEST(IntervalChoices, UnknownValuesShowOneHourAndBadIndexesMeanSixty) {
    // 45 minutes is choice 2.
    EXPECT_EQ(IntervalChoiceIndex(45), 2);
    EXPECT_EQ(IntervalChoiceMinutes(2), 45);
    // 90 is not a choice, so it shows as index 3, which means 60 minutes.
    EXPECT_EQ(IntervalChoiceIndex(90), 3);
    EXPECT_EQ(IntervalChoiceMinutes(3), 60);
    // Indexes out of range, 8 and -1, both mean 60 minutes.
    EXPECT_EQ(IntervalChoiceMinutes(8), 60);
    EXPECT_EQ(IntervalChoiceMinutes(-1), 60);
    // A day, 1440 minutes, is the last choice, index 7.
    EXPECT_EQ(IntervalChoiceIndex(1440), 7);
}

} // namespace
} // namespace tw
