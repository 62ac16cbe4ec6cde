// The import wizard's target tree: moving with placement marks and duplicate drops, and
// Finish writing one transaction and showing exactly what was stored in the main tree.
#include "exchange/import_target.h"
#include "exchange/opml.h"
#include "exchange_test_support.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <gmock/gmock.h>

namespace tw {
namespace {

using testing::Outline;

// Two twin pairs differ only in letter case: "A again" in scheme and host, "C twin" in path. The
// tests show both treated as the same address where the duplicate check runs.
constexpr const char* kSource = R"(<opml><body>
<outline text="Tech">
  <outline text="A" type="rss" xmlUrl="http://a.example/rss" TTL="60" maxnews="300"/>
  <outline text="A again" type="rss" xmlUrl="HTTP://A.example/rss"/>
  <outline text="B" type="rss" xmlUrl="http://b.example/rss"/>
</outline>
<outline text="C" type="rss" xmlUrl="http://c.example/rss"/>
<outline text="C twin" type="rss" xmlUrl="http://c.example/RSS"/>
</body></opml>)";

class ImportTarget : public testing::ExchangeFolderTest {
protected:
    void SetUp() override {
        ExchangeFolderTest::SetUp();
        settings_.HomeFolder = Folder();
        settings_.UseCountsCache = false;
        settings_.ApplyAllChannel = false;
        dm_ = std::make_unique<TDataModule>(Folder());
        // Main tree with counts and without special nodes. The News group is stored and added to
        // it before the target tree is built, so the target shows it.
        LoadChannelTree(main_, *dm_, settings_, {.withCounts = true, .excludeSpecial = true});
        news_ = AddTreeNode(*dm_, settings_, main_,
                            {.kind = TNodeKind::Group, .title = "News", .direct = true});
        // true makes the second argument OPML text rather than a file path.
        ASSERT_TRUE(ReadOpml(source_, kSource, true));
        LoadImportTargetTree(target_, *dm_, settings_);
    }
    // Linear search by title returns the first match, or nullptr once the node has moved or been
    // dropped.
    TTreeNode* TargetNamed(const std::string& title) {
        for (TTreeNode* node : target_.Items())
            if (node->Data()->Title == title)
                return node;
        return nullptr;
    }
    TTreeNode* SourceNamed(const std::string& title) {
        for (TTreeNode* node : source_.Items())
            if (node->Data()->Title == title)
                return node;
        return nullptr;
    }
    // Returns -1 when the count query fails.
    std::int64_t Rows(const char* table) {
        return dm_->DB().SQLValueInt(std::string("select count(*) from ") + table, {}, -1);
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    TChannelTree main_;
    // Points into main_. Finish must keep this same node in place, and the tests compare against
    // it.
    TTreeNode* news_ = nullptr;
    TChannelTree source_;
    TChannelTree target_;
};

TEST_F(ImportTarget, TargetTreeHoldsRootAndGroupsOnly) {
    // Only a "(Root)" node and existing groups appear, both as kind 0, with no channels. Nothing
    // is selected at first.
    EXPECT_EQ(Outline(target_), "0 (Root)\n0 News\n");
    EXPECT_EQ(target_.Selected(), nullptr);
    // A group that already exists in the store cannot be cancelled from the target; only moved-in
    // nodes can.
    EXPECT_FALSE(CanCancelImport(TargetNamed("News")));

    // A sync account and its folder are no place for an imported list: its channels would be
    // neither on the service nor ever updated.
    dm_->DB().SQLExec("insert into ChannelGroup(Group_id,parent_id,title,line_no,kind,link) "
                      "values (900,0,'FreshRSS',50,16,''),(901,900,'Tech',1,0,'')");
    LoadImportTargetTree(target_, *dm_, settings_);
    EXPECT_EQ(Outline(target_), "0 (Root)\n0 News\n");
}

TEST_F(ImportTarget, MovingMarksPlacementAndDropsDuplicatesWhereTheGroupHadChildren) {
    // Into an empty group: the source's own twin ("A again") stays.
    TTreeNode* news = TargetNamed("News");
    // Moving Tech brings the group and its three channels, 4 in all. The twin is kept because News
    // had no children to compare with.
    TMoveSummary moved = MoveToImportTarget(source_, SourceNamed("Tech"), target_, news);
    EXPECT_EQ(moved.Copied, 4);
    EXPECT_EQ(moved.Discarded, 0);
    TTreeNode* tech = TargetNamed("Tech");
    ASSERT_NE(tech, nullptr);
    // A node dropped under an existing group records that group's store key, as text, in
    // ImportRef. Its own ID is the new-node mark.
    EXPECT_EQ(tech->Data()->ImportRef, std::to_string(news_->Data()->ID));
    EXPECT_EQ(tech->Data()->ID, kNewImportNode);
    // Children that move with their new parent carry an empty ImportRef, since they are placed
    // through the parent.
    EXPECT_EQ(tech->Item(0)->Data()->ImportRef, "");
    // A moved-in channel can be cancelled, unlike the existing News group.
    EXPECT_TRUE(CanCancelImport(tech->Item(0)));
    // Moving removes the branch from the source tree.
    EXPECT_EQ(SourceNamed("Tech"), nullptr);

    // Chosen channel: its group; the group has children now, so the twin is dropped.
    moved = MoveToImportTarget(source_, SourceNamed("C"), target_, TargetNamed("B"));
    EXPECT_EQ(moved.Discarded, 0);
    // Tech has children now, so C twin is matched against C despite the different path case. It is
    // dropped from both trees.
    moved = MoveToImportTarget(source_, SourceNamed("C twin"), target_, tech);
    EXPECT_EQ(moved.Discarded, 1);
    EXPECT_EQ(TargetNamed("C twin"), nullptr);
    EXPECT_EQ(SourceNamed("C twin"), nullptr);
    EXPECT_EQ(TargetNamed("C")->Parent(), tech);
}

TEST_F(ImportTarget, DuplicateCheckRunsAtTheTopLevelToo) {
    // A null target means the top level, marked "nil" in ImportRef.
    MoveToImportTarget(source_, SourceNamed("C"), target_, nullptr);
    EXPECT_EQ(TargetNamed("C")->Data()->ImportRef, "nil");
    // The duplicate check also covers top-level nodes, so C twin is discarded against C.
    const TMoveSummary moved = MoveToImportTarget(source_, SourceNamed("C twin"), target_, nullptr);
    EXPECT_EQ(moved.Discarded, 1);
    // Below "(Root)" the mark is the top level as well.
    ASSERT_TRUE(ReadOpml(source_, kSource, true));
    MoveToImportTarget(source_, SourceNamed("Tech"), target_, TargetNamed("(Root)"));
    EXPECT_EQ(TargetNamed("Tech")->Data()->ImportRef, "nil");
}

TEST_F(ImportTarget, FinishWritesNewNodesAndPlacesThemInTheMainTree) {
    MoveToImportTarget(source_, SourceNamed("Tech"), target_, TargetNamed("News"));
    MoveToImportTarget(source_, SourceNamed("C"), target_, TargetNamed("(Root)"));
    // Five nodes are new: Tech, A, A again, B and C.
    ASSERT_EQ(CountNewImportNodes(target_), 5);
    const std::int64_t channelsBefore = Rows("Channel");
    const TFinishSummary done = FinishImport(*dm_, settings_, target_, main_);
    EXPECT_EQ(done.GroupsAdded, 1);
    // One group (Tech) and four channels, including the kept twin "A again".
    EXPECT_EQ(done.ChannelsAdded, 4);
    EXPECT_EQ(done.Failed, 0);
    EXPECT_EQ(done.NewChannels.size(), 4u);
    EXPECT_EQ(Rows("Channel"), channelsBefore + 4);
    // After Finish no node in the target is marked new.
    EXPECT_EQ(CountNewImportNodes(target_), 0);

    // The main tree now matches what a fresh load of the store shows.
    TChannelTree reloaded;
    LoadChannelTree(reloaded, *dm_, settings_, {.excludeSpecial = true});
    // The main tree is updated in place and must match a fresh load of the store.
    EXPECT_EQ(Outline(main_), Outline(reloaded));
    EXPECT_THAT(Outline(main_),
                ::testing::HasSubstr("14c A <http://a.example/rss> ttl=60 max=300"));
    // News stays the first top-level node and the same object, with the new Tech as its first
    // child.
    EXPECT_EQ(main_.TopItem(0), news_);
    EXPECT_EQ(news_->Item(0)->Data()->Title, "Tech");
}

// An entry without a title, moved in the wizard and imported, waits for the feed's title
// (a titled one does not: see the import's own test).
TEST_F(ImportTarget, FinishMarksStandInTitles) {
    ASSERT_TRUE(ReadOpml(source_,
                         "<opml><body><outline type='rss' xmlUrl='http://u.example/rss'/>"
                         "</body></opml>",
                         true));
    ASSERT_EQ(source_.TopItem(0)->Data()->Title, "Blank");
    MoveToImportTarget(source_, source_.TopItem(0), target_, TargetNamed("News"));
    EXPECT_EQ(FinishImport(*dm_, settings_, target_, main_).ChannelsAdded, 1);
    // The pending-title row refers to the channel by key; joining gives back its link.
    EXPECT_EQ(dm_->DB().SQLValue("select c.link from channel_pending_title p join Channel c on "
                                 "c.Channel_id=p.Channel_id",
                                 {}, ""),
              "http://u.example/rss");
    EXPECT_EQ(Rows("channel_pending_title"), 1);
}

TEST_F(ImportTarget, CancelledFinishKeepsAndShowsWhatWasStored) {
    MoveToImportTarget(source_, SourceNamed("Tech"), target_, TargetNamed("News"));
    int asked = 0;
    TImportProgress progress;
    // The callback is asked before each node. The third call returns true, so two nodes are stored
    // before the stop.
    progress.Cancelled = [&asked] { return ++asked > 2; }; // Tech and A, then stop
    const TFinishSummary done = FinishImport(*dm_, settings_, target_, main_, progress);
    EXPECT_TRUE(done.Cancelled);
    EXPECT_EQ(done.GroupsAdded + done.ChannelsAdded, 2);
    TChannelTree reloaded;
    LoadChannelTree(reloaded, *dm_, settings_, {.excludeSpecial = true});
    EXPECT_EQ(Outline(main_), Outline(reloaded));
    // The main tree shows exactly what was stored before the stop: News, then Tech, then A with
    // its outline's interval and maximum.
    EXPECT_EQ(Outline(main_),
              "0 News\n  0 Tech\n    14c A <http://a.example/rss> ttl=60 max=300\n");
}

TEST_F(ImportTarget, FinishWithOnlyExistingNodesWritesNothing) {
    const std::int64_t groups = Rows("ChannelGroup");
    // The target holds only (Root) and News, both existing, so Finish must write nothing.
    const TFinishSummary done = FinishImport(*dm_, settings_, target_, main_);
    EXPECT_EQ(done.GroupsAdded + done.ChannelsAdded + done.Failed, 0);
    EXPECT_EQ(Rows("ChannelGroup"), groups);
}

} // namespace
} // namespace tw
