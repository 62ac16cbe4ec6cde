// The cleanup's selection by age, read state and labels, counted and deleted, with the store
// unchanged after a cancel, items of vanished channels included, and compaction.
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_cleanup.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

constexpr TDateTime kToday = 46000; // a midnight

class NewsCleanupTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        for (int channel : {1, 2})
            DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                         "values(?,0,'c','http://example.com/',14,?)",
                         {channel, channel});
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }

    // One item stored `daysAgo` days before today's midnight.
    void Item(int channel, double daysAgo, char read, char mark) {
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,downtime) "
                     "values(?,?,?,?,'t','l',?)",
                     {++lastId_, channel, SQLChar(read), SQLChar(mark), kToday - daysAgo});
    }
    // Two channels with items of every age, read state and mark, and one of a vanished
    // channel: 1 day, 7 days (exactly the week's cut-off), 20, 40 and 100 days old.
    void Fixture() {
        for (int channel : {1, 2, 99}) {
            for (double age : {1.0, 7.0, 20.0, 40.0, 100.0}) {
                Item(channel, age, 'Y', 'N');
                Item(channel, age, 'N', 'N');
                Item(channel, age, 'Y', 'R');
                Item(channel, age, 'N', 'G');
                Item(channel, age, 'Y', 'B');
                Item(channel, age, 'Y', 'H');
            }
        }
    }
    std::int64_t Count(const std::string& where) {
        return DB().SQLValueInt("select Count(*) from News where " + where, {}, -1);
    }

    std::unique_ptr<TDataModule> dm_;
    int lastId_ = 0;
};

TEST_F(NewsCleanupTest, CountsAndDeletesByAgeUnreadAndLabels) {
    struct Case {
        TCleanupAge age;
        bool unread;
        bool labelled;
        // Of one channel's six items of an age (plain read, plain unread, red, green unread,
        // blue, hidden read): how many go.
        int perAge;
        int ages; // how many of the five ages are old enough
    };
    const Case cases[] = {
        {TCleanupAge::All, true, true, 6, 5},          // everything, hidden items too
        {TCleanupAge::All, false, true, 4, 5},         // read ones only, labelled or hidden
        {TCleanupAge::OneWeek, false, false, 2, 4},    // read, unlabelled: plain read + hidden
        {TCleanupAge::OneWeek, true, false, 3, 4},     // plus plain unread
        {TCleanupAge::TwoWeeks, true, true, 6, 3},     // 20, 40, 100 days
        {TCleanupAge::OneMonth, false, true, 4, 2},    // read ones of 40 and 100 days
        {TCleanupAge::ThreeMonths, true, false, 3, 1}, // 100 days
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CleanupAgeDays(c.age));
        SCOPED_TRACE(std::to_string(c.unread) + std::to_string(c.labelled));
        DB().SQLExec("delete from News");
        Fixture();
        const TCleanupOptions options{.olderThanDays = CleanupAgeDays(c.age),
                                      .includeUnread = c.unread,
                                      .includeLabelled = c.labelled,
                                      .today = kToday};
        const std::int64_t expected = 3LL * c.perAge * c.ages;
        EXPECT_EQ(CountCleanupNews(DB(), options), expected);
        const TCleanupResult result = RunNewsCleanup(DB(), options);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.deleted, expected);
        EXPECT_EQ(result.remaining, 3 * 30 - expected);
        EXPECT_EQ(CountCleanupNews(DB(), options), 0);
        if (!c.labelled) {
            EXPECT_EQ(Count("mark in ('R','G','B')"), 3 * 3 * 5);
        }
        if (!c.unread) {
            EXPECT_EQ(Count("ifread='N'"), 3 * 2 * 5);
        }
    }
}

TEST_F(NewsCleanupTest, StarredItemsAreSparedWithTheLabelledOnes) {
    Item(1, 20, 'Y', 'N'); // 1: starred
    Item(1, 20, 'Y', 'N'); // 2: plain
    Item(1, 20, 'Y', 'H'); // 3: hidden and starred
    DB().SQLExec("insert into starred(New_id) values(1),(3)");
    const TCleanupOptions spare{.olderThanDays = 7, .includeUnread = true, .today = kToday};
    EXPECT_EQ(CountCleanupNews(DB(), spare), 1);
    EXPECT_EQ(RunNewsCleanup(DB(), spare).deleted, 1);
    EXPECT_EQ(Count("New_id in (1,3)"), 2);
    TCleanupOptions all = spare;
    all.includeLabelled = true;
    EXPECT_EQ(RunNewsCleanup(DB(), all).deleted, 2);
    // The stars went with their items.
    EXPECT_EQ(DB().SQLValueInt("select count(*) from starred", {}, -1), 0);
}

TEST_F(NewsCleanupTest, CancelAndFailureLeaveTheStoreAsItWas) {
    Fixture();
    const TCleanupOptions all{.olderThanDays = 0, .includeUnread = true, .includeLabelled = true};
    int calls = 0;
    const TCleanupResult cancelled = RunNewsCleanup(DB(), all, [&calls](int done, int total) {
        EXPECT_EQ(total, 3); // two channels and the items of vanished ones
        ++calls;
        return done < 2;
    });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.deleted, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Count("1"), 90);
    EXPECT_FALSE(DB().InTransaction());

    // A failing statement half-way (a trigger refuses channel 2's items) rolls back the first.
    DB().SQLExec("create trigger refuse before delete on News when old.Channel_id=2 "
                 "begin select raise(abort, 'refused'); end");
    EXPECT_THROW(RunNewsCleanup(DB(), all), std::exception);
    EXPECT_EQ(Count("1"), 90);
    EXPECT_FALSE(DB().InTransaction());
}

TEST_F(NewsCleanupTest, CompactionFreesTheDeletedPages) {
    const std::string text(2000, 'x');
    DB().StartTransaction();
    for (int i = 0; i < 2000; ++i)
        DB().SQLExec("insert into News(Channel_id,title,link,description,downtime) "
                     "values(1,'t','l',?,1)",
                     {text});
    DB().Commit();
    const std::int64_t before = StoreSizeBytes(DB());
    // One channel of 2000 items is deleted in slices: the caller hears from it often.
    int calls = 0;
    const TCleanupResult result =
        RunNewsCleanup(DB(), {.olderThanDays = 0, .includeUnread = true, .includeLabelled = true},
                       [&calls](int, int) { return ++calls > 0; });
    EXPECT_EQ(result.deleted, 2000);
    EXPECT_GE(calls, 10);
    EXPECT_EQ(StoreSizeBytes(DB()), before); // deleting alone keeps the pages
    const std::int64_t freed = CompactStore(DB());
    EXPECT_GT(freed, 2000 * 2000);
    EXPECT_EQ(StoreSizeBytes(DB()), before - freed);
}

} // namespace
} // namespace tw
