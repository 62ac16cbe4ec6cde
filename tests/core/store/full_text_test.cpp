// Articles kept beside their items and the channels that fetch them: which items an update
// hands to extraction, the article's round trip with percent signs, and the rows gone with
// their item or channel.
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/lite_db.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tw {
namespace {

class FullTextStoreTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                     "(1,0,'One','http://a/',14),(2,0,'Two','http://b/',14)");
        // Item 3 has no web address and item 4 one that is not http(s).
        DB().SQLExec("insert into News(New_id,Channel_id,title,link) values"
                     "(1,1,'a',' http://a/1 '),(2,2,'b','http://b/2'),(3,1,'c',''),"
                     "(4,1,'d','javascript:alert(1)'),(5,1,'e','https://a/100#1$;')");
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }
    void Run(const TFullTextStatement& statement) { DB().SQLExec(statement.sql, statement.values); }

    std::unique_ptr<TDataModule> dm_;
};

TEST_F(FullTextStoreTest, NewItemsOfChannelsWithFullTextOnAreCandidatesUntilKept) {
    EXPECT_TRUE(FullTextCandidates(DB(), 0).empty());
    Run(ChannelFullTextStatement(1, true));
    Run(ChannelFullTextStatement(99, true)); // no such channel: nothing kept
    EXPECT_EQ(FullTextChannels(DB()), (std::unordered_set<std::int64_t>{1}));
    std::vector<TFullTextCandidate> items = FullTextCandidates(DB(), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].newsId, 1);
    EXPECT_EQ(items[0].link, "http://a/1");
    EXPECT_EQ(items[1].link, "https://a/100%"); // the store's percent form restored
    EXPECT_EQ(FullTextCandidates(DB(), 1).size(), 1u);
    EXPECT_EQ(HighestNewsId(DB()), 5);

    const TFullText article{"Title 100%", "By Ann", "Site", "<p>50% off</p>", "50% off"};
    EXPECT_TRUE(StoreFullText(DB(), 1, article));
    EXPECT_FALSE(StoreFullText(DB(), 42, article)); // no such item: nothing kept
    EXPECT_EQ(FullTextCandidates(DB(), 0).size(), 1u);
    const std::optional<TFullText> kept = LoadFullText(DB(), 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "Title 100%");
    EXPECT_EQ(kept->html, "<p>50% off</p>");
    EXPECT_EQ(kept->text, "50% off");
    EXPECT_FALSE(LoadFullText(DB(), 2));

    // The rows go with their item and their channel.
    DB().SQLExec("delete from News where New_id=1");
    EXPECT_FALSE(LoadFullText(DB(), 1));
    EXPECT_EQ(DB().SQLValue("select count(*) from news_fulltext", {}, ""), "0");
    DB().SQLExec("delete from Channel where Channel_id=1");
    EXPECT_TRUE(FullTextChannels(DB()).empty());
}

} // namespace
} // namespace tw
