// Stories across channels: the link key, stories recorded by the update's writer and by a
// sync's inserts, spreading a read mark (account copies queued for their service), the fill
// of an older store, and the cleanup when an item goes.
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/news_story.h"
#include "store/sql_param.h"
#include "store/store_schema.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

TEST(StoryLinkKey, NormalisesWhatFeedsVaryAndKeepsTheRest) {
    const struct {
        const char* link;
        const char* key;
    } cases[] = {
        {"HTTPS://News.Example.COM/Story?id=7", "https://news.example.com/Story?id=7"},
        {"https://news.example.com/story#comments", "https://news.example.com/story"},
        {"https://example.com/a?utm_source=x&b=2&UTM_Medium=y&a=1&fbclid=z&gclid=q",
         "https://example.com/a?b=2&a=1"},
        {"https://example.com/a?mc_cid=1&mc_eid=2&igshid=3&yclid=4&msclkid=5",
         "https://example.com/a"},
        {"https://example.com/a?utm_campaign=x#top", "https://example.com/a"},
        {"http://example.com:80/a", "http://example.com/a"},
        {"https://example.com:443", "https://example.com/"},
        {"http://example.com:8080/a", "http://example.com:8080/a"},
        {"  https://user@Example.com/a?q=%41  ", "https://user@example.com/a?q=%41"},
        // Parameters whose names only start like a tracking one stay.
        {"https://example.com/?utm=1&fbclid2=2", "https://example.com/?utm=1&fbclid2=2"},
        {"/relative/path", ""},
        {"", ""},
        {"mailto:someone@example.com", ""},
    };
    for (const auto& one : cases)
        EXPECT_EQ(StoryLinkKey(one.link), one.key) << one.link;
}

TEST(StoryGuidKey, CountersNeverJoinStories) {
    EXPECT_EQ(StoryGuidKey(" tag:wire,2026:42 "), "tag:wire,2026:42");
    EXPECT_EQ(StoryGuidKey("HTTPS://Example.com/p?utm_source=x"), "https://example.com/p");
    EXPECT_EQ(StoryGuidKey("12345"), "");
    EXPECT_EQ(StoryGuidKey(""), "");
}

class NewsStoryTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        for (int channel = 1; channel <= 3; ++channel)
            DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                         "values(?,0,?,'http://feeds/',14)",
                         {channel, "Channel " + std::to_string(channel)});
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }

    // Stores one item in `channel` through the update's writer; returns its New_id.
    std::int64_t Store(std::int64_t channel, const std::string& title, const std::string& link,
                       const std::string& guid = {}) {
        const TNewsRow row = MakeNewsRow(title, link, "", "", "text", "", "", 45000, guid);
        TNewsStore store(DB());
        const TStoreItemsResult result = store.StoreItems(channel, {row}, 45000, 0, 0, {});
        EXPECT_EQ(result.stored, 1);
        return DB().SQLValueInt("select max(New_id) from News", {}, 0);
    }
    std::string ReadFlags() {
        return DB().SQLValue(
            "select group_concat(ifread,'') from (select ifread from News order by New_id)", {},
            "");
    }

    std::unique_ptr<TDataModule> dm_;
};

TEST_F(NewsStoryTest, CopiesInThreeChannelsAreOneStoryAndMarkTogether) {
    const std::int64_t a = Store(1, "Shared (A)", "https://News.Example.com/s?id=7&utm_source=a");
    const std::int64_t b = Store(2, "Shared (B)", "https://news.example.com/s?id=7#top");
    const std::int64_t c = Store(3, "Shared (C)", "https://news.example.com/s?id=7&fbclid=c");
    const std::int64_t guidA = Store(1, "By guid (A)", "https://a.example/1", "tag:wire,2026:9");
    const std::int64_t guidB = Store(2, "By guid (B)", "https://b.example/1", "tag:wire,2026:9");
    const std::int64_t countA = Store(1, "Counter (A)", "https://a.example/2", "100");
    const std::int64_t countB = Store(2, "Counter (B)", "https://b.example/2", "100");
    // One channel's repeated link is not a story of several channels.
    const std::int64_t sameChannel = Store(3, "Again (C)", "https://c.example/x");
    const std::int64_t sameChannel2 = Store(3, "Again, retitled (C)", "https://c.example/x");

    const std::vector<std::int64_t> ids = {a,      b,      c,           guidA,       guidB,
                                           countA, countB, sameChannel, sameChannel2};
    const std::vector<std::int64_t> stories = StoriesOf(DB(), ids);
    EXPECT_EQ(stories[1], stories[0]);
    EXPECT_EQ(stories[2], stories[0]);
    EXPECT_EQ(stories[4], stories[3]);
    EXPECT_NE(stories[3], stories[0]);
    EXPECT_NE(stories[6], stories[5]);
    EXPECT_NE(stories[8], stories[7]);

    ASSERT_EQ(StoryCopies(DB(), b).size(), 2u);
    EXPECT_EQ(SharedStories(DB()).size(), 2u);

    // Marking the B copy read marks A and C; unread again, both follow.
    const std::int64_t markB[] = {b};
    EXPECT_EQ(SpreadItemsRead(DB(), markB, true), 2);
    EXPECT_EQ(ReadFlags(), "YNYNNNNNN"); // B itself is the caller's (SetItemsRead)
    EXPECT_EQ(SpreadItemsRead(DB(), markB, true), 0);
    const std::int64_t markA[] = {a};
    EXPECT_EQ(SpreadItemsRead(DB(), markA, false), 1); // C; B was never marked here
    EXPECT_EQ(ReadFlags(), "YNNNNNNNN");
}

TEST_F(NewsStoryTest, SpreadMarksOfAccountCopiesAreQueuedForTheService) {
    const std::int64_t local = Store(1, "Local", "https://example.com/story");
    TNewsStore store(DB());
    std::int64_t remote = 0;
    {
        // A sync inserts the service's copy, read as the service has it: nothing spreads and
        // nothing is queued.
        TTransaction transaction(DB());
        DB().SQLExec("insert into sync_applying(account_id) values(300)");
        remote = store.InsertItem(2, MakeNewsRow("Remote", "https://example.com/story?utm_medium=x",
                                                 "", "", "", "", "", 45000),
                                  45000, true);
        DB().SQLExec("insert into account_item(New_id,account_id,remote_id) values(?,300,77)",
                     {remote});
        DB().SQLExec("delete from sync_applying");
        transaction.Commit();
    }
    EXPECT_EQ(ReadFlags(), "NY");
    EXPECT_EQ(DB().SQLValueInt("select count(*) from sync_pending", {}, -1), 0);
    // The user marks the local copy unread: the account copy follows and is queued.
    const std::int64_t ids[] = {local};
    EXPECT_EQ(SpreadItemsRead(DB(), ids, false), 1);
    EXPECT_EQ(ReadFlags(), "NN");
    EXPECT_EQ(DB().SQLValue("select flag||value||'/'||remote_id from sync_pending", {}, ""),
              "r0/77");
}

TEST_F(NewsStoryTest, ChannelSpreadCountsWhatItWillChange) {
    Store(1, "One (A)", "https://example.com/1");
    Store(2, "One (B)", "https://example.com/1");
    Store(3, "One (C)", "https://example.com/1");
    Store(1, "Two (A)", "https://example.com/2");
    Store(2, "Two (B)", "https://example.com/2");
    Store(1, "Alone (A)", "https://example.com/3");
    const std::vector<TStoryChannelChange> changes = ChannelSpreadChanges(DB(), 1, true);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].channelId, 2);
    EXPECT_EQ(changes[0].changed, 2);
    EXPECT_EQ(changes[1].channelId, 3);
    EXPECT_EQ(changes[1].changed, 1);
    EXPECT_EQ(DB().SQLExec(SpreadChannelReadSQL(), {SQLChar('Y'), SQLChar('Y'), std::int64_t{1}}),
              3);
    EXPECT_EQ(ReadFlags(), "NYYNYN");
}

TEST_F(NewsStoryTest, AnOlderStoreIsFilledOnceAndRowsGoWithTheirItems) {
    // A store of a build before stories: no table, no feature rows, items without stories.
    DB().SQLExec("drop table news_story");
    DB().SQLExec("drop trigger news_story_cleanup");
    DB().SQLExec("delete from system where name in ('feature:NewsStoryTable', "
                 "'feature:IndexStoryLink', 'feature:IndexStoryGuid', 'feature:IndexStory', "
                 "'feature:NewsStoryCleanup')");
    const char* links[] = {"https://Example.com/a?utm_source=1", "https://example.com/a#x",
                           "https://example.com/a", "https://example.com/b", "",
                           "https://example.com/a"};
    const int channels[] = {1, 2, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        DB().SQLExec("insert into News(New_id,Channel_id,title,link) values(?,?,?,?)",
                     {i + 1, channels[i], "t" + std::to_string(i), std::string(links[i])});
    dm_.reset();
    dm_ = std::make_unique<TDataModule>(Folder());

    const std::int64_t ids[] = {1, 2, 3, 4, 5, 6};
    // 1, 2 (another channel) and 6 are one story; 3 joins it too (its channel's first item
    // already shares it), 4 and 5 are alone.
    EXPECT_EQ(StoriesOf(DB(), ids), (std::vector<std::int64_t>{1, 1, 1, 4, 5, 1}));
    // A new copy arriving later finds the story by the index.
    EXPECT_EQ(StoriesOf(DB(), std::vector<std::int64_t>{Store(2, "new", "https://example.com/b")}),
              std::vector<std::int64_t>{4});

    DB().SQLExec("delete from News where New_id=1");
    EXPECT_EQ(DB().SQLValueInt("select count(*) from news_story where New_id=1", {}, -1), 0);
    EXPECT_EQ(StoryCopies(DB(), 2).size(), 2u); // 3 and 6 still share the story with 2
}

} // namespace
} // namespace tw
