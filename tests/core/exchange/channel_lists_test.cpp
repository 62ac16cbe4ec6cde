// The pre-installed channel lists: both read as OPML in the form the program writes, hold
// four groups of real feed addresses without duplicates, and import into an empty store.
#include "exchange/import_target.h"
#include "exchange/opml.h"
#include "exchange/opml_import.h"
#include "exchange_test_support.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <gmock/gmock.h>
#include <set>

namespace tw {
namespace {

class ChannelLists : public testing::ExchangeFolderTest,
                     public ::testing::WithParamInterface<const char*> {};

TEST_P(ChannelLists, ReadsAsFourGroupsOfFeedsAndImports) {
    const std::string path = std::string(TW_RESOURCE_DIR) + "/bin/" + GetParam();
    TChannelTree list;
    ASSERT_TRUE(ReadOpml(list, path, false));
    ASSERT_EQ(list.Count(), 4);
    std::set<std::string> links;
    int channels = 0;
    for (const TTreeNode* node : list.Items()) {
        const TNodeInfo& info = *node->Data();
        if (node->Level() == 0) {
            EXPECT_EQ(info.NodeKind, TNodeKind::Group) << info.Title;
            EXPECT_GE(node->Count(), 5) << info.Title;
            continue;
        }
        ++channels;
        EXPECT_TRUE(info.IsChannel) << info.Title;
        EXPECT_THAT(info.Link, ::testing::MatchesRegex("https?://[^ ]+")) << info.Title;
        EXPECT_FALSE(info.Title.empty());
        EXPECT_TRUE(links.insert(node->Parent()->Data()->Title + " " + info.Link).second)
            << "twice in one group: " << info.Link;
    }
    EXPECT_GE(channels, 30);
    EXPECT_LE(channels, 60);

    // The file is in the form the program writes: writing what was read gives it back.
    WriteOpml(list, nullptr, Folder() + GetParam());
    TChannelTree again;
    ASSERT_TRUE(ReadOpml(again, Folder() + GetParam(), false));
    EXPECT_EQ(testing::Outline(again), testing::Outline(list));

    TTreeSettings settings;
    settings.HomeFolder = Folder();
    settings.UseCountsCache = false;
    TDataModule dm(Folder());
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {.excludeSpecial = true});
    const TImportSummary summary = ImportOutlines(dm, settings, tree, nullptr, list, nullptr);
    EXPECT_EQ(summary.ChannelsAdded, channels);
    EXPECT_EQ(summary.GroupsAdded, 4);
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from Channel where kind=14", {}, -1), channels);
}

INSTANTIATE_TEST_SUITE_P(PreInstalled, ChannelLists,
                         ::testing::Values("channel_eng.opml", "channel_chn.opml"));

} // namespace
} // namespace tw
