// Importing outline trees into the store and the channel tree: round trip, other readers'
// files, duplicates, nesting, kinds that are never imported, and the one transaction.
#include "exchange/opml.h"
#include "exchange/opml_import.h"
#include "exchange_test_support.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

namespace tw {
namespace {

using testing::OpmlFixture;
using testing::Outline;

// Each test gets its own homes under the temporary folder, with the counts cache off.
class OpmlImport : public testing::ExchangeFolderTest {
protected:
    void SetUp() override {
        ExchangeFolderTest::SetUp();
        settings_.HomeFolder = Home("a");
        settings_.UseCountsCache = false;
    }
    std::string Home(const std::string& name) const { return Folder() + name + "/"; }

    // Returns the tree so a load can be passed straight to WriteOpml or Outline.
    static TChannelTree& Load(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings) {
        LoadChannelTree(tree, dm, settings, {});
        return tree;
    }
    // Reads the fixture as a file (false) and imports it under parent, where nullptr means the top
    // level. EXPECT rather than ASSERT lets a failed read still go on to import an empty source.
    TImportSummary Import(TDataModule& dm, TChannelTree& tree, TTreeNode* parent,
                          const std::string& fixture, const TImportOptions& options = {}) {
        TChannelTree source;
        EXPECT_TRUE(ReadOpml(source, OpmlFixture(fixture), false));
        return ImportOutlines(dm, settings_, tree, parent, source, nullptr, options);
    }

    TTreeSettings settings_;
};

TEST_F(OpmlImport, ExportImportExportGivesTheSameDocument) {
    std::string first;
    {
        TDataModule dm(Home("a"));
        TChannelTree tree;
        Load(tree, dm, settings_);
        Import(dm, tree, nullptr, "nested_2_0.opml");
        Import(dm, tree, nullptr, "kinds.opml");
        Import(dm, tree, nullptr, "five_levels.opml");
        TChannelTree stored;
        // The export is taken from a fresh load of the store, not from the tree the import
        // updated.
        WriteOpml(Load(stored, dm, settings_), nullptr, Folder() + "list.opml");
        first = ReadWholeFile(Folder() + "list.opml").value();
    }
    TDataModule dm(Home("b"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    TChannelTree source;
    ASSERT_TRUE(ReadOpml(source, Folder() + "list.opml", false));
    // Home b starts empty, so everything in the exported list is new there.
    ImportOutlines(dm, settings_, tree, nullptr, source, nullptr);
    TChannelTree stored;
    WriteOpml(Load(stored, dm, settings_), nullptr, Folder() + "list.opml");
    // The second export must be identical to the first.
    EXPECT_EQ(ReadWholeFile(Folder() + "list.opml").value(), first);
    // Something of every kind that travels made the trip.
    EXPECT_THAT(first, ::testing::HasSubstr("maxnews=\"300\" TTL=\"1440\""));
    EXPECT_THAT(first, ::testing::HasSubstr(
                           "type=\"DOPML\" xmlUrl=\"http://lists.example.com/more.opml\""));
    EXPECT_THAT(first, ::testing::HasSubstr("type=\"websearch\""));
    EXPECT_THAT(first, ::testing::HasSubstr("Level 5"));
}

TEST_F(OpmlImport, TreeInMemoryMatchesTheStore) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    // Five nested folders and two channels come in.
    const TImportSummary summary = Import(dm, tree, nullptr, "five_levels.opml");
    EXPECT_EQ(summary.GroupsAdded, 5);
    EXPECT_EQ(summary.ChannelsAdded, 2);
    ASSERT_EQ(summary.NewChannels.size(), 2u);
    // NewChannels follow the outline order, so the deepest feed comes first at level 5. Its text
    // is the title followed by its counts.
    EXPECT_EQ(summary.NewChannels[0]->Level(), 5);
    EXPECT_EQ(summary.NewChannels[0]->Text(), "Deep Feed(0/0)");

    TChannelTree stored;
    Load(stored, dm, settings_);
    // The tree updated in memory must outline the same as a fresh load of the store.
    EXPECT_EQ(Outline(stored), Outline(tree));
    EXPECT_EQ(Outline(stored), "0 Level 1\n"
                               "  0 Level 2\n"
                               "    0 Level 3\n"
                               "      0 Level 4\n"
                               "        0 Level 5\n"
                               "          14c Deep Feed <http://deep.example.com/feed> ttl=120 "
                               "max=500\n"
                               "  14c Shallow Feed <http://shallow.example.com/feed> ttl=120 "
                               "max=500\n");
    // Keys in the tree are the rows' keys.
    for (const TTreeNode* node : tree.Items()) {
        const TNodeInfo& info = *node->Data();
        // A channel's key is looked up in Channel, a group's in ChannelGroup. "?" is returned when
        // no row has that key.
        const char* sql = info.IsChannel ? "select title from Channel where Channel_id=?"
                                         : "select title from ChannelGroup where Group_ID=?";
        EXPECT_EQ(dm.DB().SQLValue(sql, {info.ID}, "?"), info.Title);
    }
}

TEST_F(OpmlImport, SkipsAddressesAlreadyInTheTargetGroup) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    TImportSummary summary = Import(dm, tree, nullptr, "nested_2_0.opml");
    EXPECT_EQ(summary.GroupsAdded, 3);
    EXPECT_EQ(summary.ChannelsAdded, 5);
    EXPECT_EQ(summary.ChannelsSkipped, 0);

    // Again: the folders are found again and every channel, also the top-level one, is known.
    summary = Import(dm, tree, nullptr, "nested_2_0.opml");
    // All three folders are merged with the ones from the first import, not added again.
    EXPECT_EQ(summary.GroupsAdded, 0);
    EXPECT_EQ(summary.GroupsSkipped, 3);
    EXPECT_EQ(summary.ChannelsAdded, 0);
    EXPECT_EQ(summary.ChannelsSkipped, 5);
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from Channel", {}, -1), 5);
    // Exactly three groups above key 100 must exist, so the second import made no new folders.
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from ChannelGroup where Group_ID>100", {}, -1),
              3);

    // The same address in other letter case, twice in one list, and in another folder.
    const std::string list =
        "<opml><body>"
        "<outline text='Upper' type='rss' xmlUrl='HTTPS://LOOSE.EXAMPLE.COM/index.xml'/>"
        "<outline text='Once' type='rss' xmlUrl='http://once.example.com/'/>"
        "<outline text='Twice' type='rss' xmlUrl='http://once.example.com/'/>"
        "<outline text='Tech'><outline text='Elsewhere' type='rss' "
        "xmlUrl='http://once.example.com/'/></outline>"
        "</body></opml>";
    TChannelTree source;
    ASSERT_TRUE(ReadOpml(source, list, true));
    summary = ImportOutlines(dm, settings_, tree, nullptr, source, nullptr);
    EXPECT_EQ(summary.ChannelsAdded, 2);
    EXPECT_EQ(summary.ChannelsSkipped, 2);
    EXPECT_EQ(summary.NewChannels[0]->Data()->Title, "Once");
    EXPECT_EQ(summary.NewChannels[1]->Parent()->Data()->Title, "Tech");

    // Without merging, a folder of the same name is a new, empty destination.
    TImportOptions options;
    // With merging off, three new folders are made and their four channels are added. The one skip
    // is the top-level channel, which lands beside its existing copy.
    options.MergeSameGroups = false;
    summary = Import(dm, tree, nullptr, "nested_2_0.opml", options);
    EXPECT_EQ(summary.GroupsAdded, 3);
    EXPECT_EQ(summary.ChannelsAdded, 4);
    EXPECT_EQ(summary.ChannelsSkipped, 1);
}

TEST_F(OpmlImport, ImportsBelowAChosenGroupWithItsDefaults) {
    TDataModule dm(Home("a"));
    // ApplyAllChannel with a TTL of 45. The expected outline shows 45 only for Capital, which had
    // no interval of its own.
    settings_.ApplyAllChannel = true;
    settings_.TTL = 45;
    TChannelTree tree;
    Load(tree, dm, settings_);
    // direct adds the group straight to the store and tree, so it can serve as the parent of the
    // import.
    TTreeNode* group = AddTreeNode(dm, settings_, tree,
                                   {.kind = TNodeKind::Group, .title = "Mine", .direct = true});
    ASSERT_NE(group, nullptr);
    const TImportSummary summary = Import(dm, tree, group, "kinds.opml");
    // Folders of kinds 0 to 2 and channels come in; the Watches folder and its watch, whose
    // link would be a stored search condition, do not.
    EXPECT_EQ(summary.GroupsAdded, 3);
    EXPECT_EQ(summary.ChannelsAdded, 3);
    EXPECT_EQ(summary.GroupsSkipped, 1);
    EXPECT_EQ(summary.ChannelsSkipped, 1);
    // No row of any other kind than 14 is stored, so the watch never became a channel.
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from Channel where kind<>14", {}, -1), 0);

    TChannelTree stored;
    // In the order of the outline, as the tree showed them before the restart.
    EXPECT_EQ(Outline(Load(stored, dm, settings_)),
              "0 Mine\n"
              // A channel by its kind word only carries no interval: the default applies.
              "  14c Capital <http://capital.example.com/feed> ttl=45 max=500\n"
              "  1 Untyped with address <http://untyped.example.com/list.opml>\n"
              "  1 Outline list <http://lists.example.com/more.opml>\n"
              "  2 Search <http://search.example.com/?q=>\n"
              "  14c Blank <http://untitled.example.com/feed> ttl=120 max=500\n"
              "  14c Timed <http://timed.example.com/feed> ttl=1440 max=300\n");
    EXPECT_EQ(Outline(tree), Outline(stored));
    EXPECT_EQ(dm.DB().SQLValue("select description from Channel where title='Timed'", {}, "?"),
              "Daily");
    // Exactly three stored channels have autoupdate set.
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from Channel where autoupdate=1", {}, -1), 3);
}

TEST_F(OpmlImport, WritesEveryRowInOneTransaction) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    int commits = 0;
    // The hook counts every commit on the connection. Returning 0 lets each commit go ahead.
    sqlite3_commit_hook(
        dm.DB().Handle(),
        [](void* count) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &commits);
    const TImportSummary summary = Import(dm, tree, nullptr, "nested_2_0.opml");
    // The hook is removed because it refers to a local that goes out of scope.
    sqlite3_commit_hook(dm.DB().Handle(), nullptr, nullptr);
    EXPECT_EQ(summary.ChannelsAdded, 5);
    // All rows of the import go through a single commit.
    EXPECT_EQ(commits, 1);
}

TEST_F(OpmlImport, FailedCommitLeavesStoreAndTreeAsTheyWere) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    Import(dm, tree, nullptr, "five_levels.opml");
    const std::string before = Outline(tree);
    sqlite3_commit_hook(
        dm.DB().Handle(), [](void*) { return 1; }, nullptr);
    EXPECT_THROW(Import(dm, tree, nullptr, "nested_2_0.opml"), DatabaseError);
    sqlite3_commit_hook(dm.DB().Handle(), nullptr, nullptr);
    // The tree in memory must not keep nodes whose rows were rolled back.
    EXPECT_EQ(Outline(tree), before);
    TChannelTree stored;
    // The store is reloaded to show that only the first import's rows remain.
    EXPECT_EQ(Outline(Load(stored, dm, settings_)), before);
}

TEST_F(OpmlImport, CancellingKeepsWhatWasWritten) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    int asked = 0;
    TImportOptions options;
    // The callback is asked before each node. The fourth call cancels, so three nodes are written.
    options.Cancelled = [&] { return ++asked > 3; };
    const TImportSummary summary = Import(dm, tree, nullptr, "nested_2_0.opml", options);
    EXPECT_TRUE(summary.Cancelled);
    // The nodes written before the cancel are kept, not rolled back.
    EXPECT_EQ(summary.GroupsAdded + summary.ChannelsAdded, 3);
    TChannelTree stored;
    EXPECT_EQ(Outline(Load(stored, dm, settings_)), Outline(tree));
    // The tree holds only those three nodes, matching the store.
    EXPECT_EQ(tree.NodeCount(), 3);
}

// An entry without a title shows a stand-in until the feed names the channel; the store
// remembers which channels wait for that, and only those.
TEST_F(OpmlImport, EntriesWithoutATitleWaitForTheFeedsTitle) {
    TDataModule dm(Home("a"));
    TChannelTree tree;
    Load(tree, dm, settings_);
    TChannelTree source;
    // Three entries: one with no text or title, one with blank text and an empty title, and one
    // named.
    ASSERT_TRUE(ReadOpml(source,
                         "<opml version='1.0'><body>"
                         "<outline type='rss' xmlUrl='http://a.example/untitled'/>"
                         "<outline type='rss' text=' ' title='' xmlUrl='http://a.example/blank'/>"
                         "<outline type='rss' text='Named' xmlUrl='http://a.example/named'/>"
                         "</body></opml>",
                         true));
    ImportOutlines(dm, settings_, tree, nullptr, source, nullptr);
    const auto waiting = [&](const std::string& link) {
        return dm.DB().SQLValueInt("select count(*) from channel_pending_title p join Channel c "
                                   "on c.Channel_id=p.Channel_id where c.link=?",
                                   {link}, -1);
    };
    EXPECT_EQ(waiting("http://a.example/untitled"), 1);
    // Text of only a space counts as no title and waits as well.
    EXPECT_EQ(waiting("http://a.example/blank"), 1);
    // A titled entry gets no pending row.
    EXPECT_EQ(waiting("http://a.example/named"), 0);
    EXPECT_EQ(dm.DB().SQLValue("select title from Channel where link='http://a.example/untitled'",
                               {}, ""),
              "Blank");
}

} // namespace
} // namespace tw
