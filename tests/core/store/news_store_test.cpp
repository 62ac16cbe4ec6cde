// TNewsStore: storing a channel's items in one transaction with stops between statements and
// the per-update limit, recording a download, and retention.
#include "store/data_module.h"
#include "store/item_identity.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/result_data.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

constexpr std::int64_t kChannel = 7;

class NewsStoreTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,content,downtime) "
                     "values(?,0,'C','http://example.com/c',14,5,0)",
                     {kChannel});
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }

    std::vector<TNewsRow> Rows(int first, int count) {
        std::vector<TNewsRow> rows;
        for (int i = first; i < first + count; ++i) {
            TNewsRow row;
            row.title = "Item " + std::to_string(i);
            row.link = "http://example.com/" + std::to_string(i);
            row.pubTime = 45000 + i;
            rows.push_back(row);
        }
        return rows;
    }
    // Old items of the channel: ids 1..count, publication in id order, `labelled` first ones
    // labelled, `hidden` next ones hidden, all read.
    void OldItems(int count, int labelled, int hidden = 0) {
        for (int i = 1; i <= count; ++i) {
            const char* mark = i <= labelled ? "R" : i <= labelled + hidden ? "H" : "N";
            DB().SQLExec("insert into News(New_id,Channel_id,title,link,mark,ifread,pubtime) "
                         "values(?,?,?,'l',?,'Y',?)",
                         {i, kChannel, "Old " + std::to_string(i), mark, 40000.0 + i});
        }
    }
    int Count(const std::string& extra = "") {
        return static_cast<int>(DB().SQLValueInt(
            "select count(*) from News where Channel_id=?" + extra, {kChannel}, -1));
    }
    std::int64_t Content() {
        return DB().SQLValueInt("select content from Channel where Channel_id=?", {kChannel}, -1);
    }
    double DownTime() {
        return std::stod(
            DB().SQLValue("select downtime from Channel where Channel_id=?", {kChannel}, "-1"));
    }

    std::unique_ptr<TDataModule> dm_;
};

// A stop check that answers true from its `stopAt`-th question on (0: never).
TNewsStore::StopCheck StopAt(int stopAt) {
    auto asked = std::make_shared<int>(0);
    return [asked, stopAt] { return stopAt > 0 && ++*asked >= stopAt; };
}

TEST_F(NewsStoreTest, StoreItemsStopsBetweenStatementsAndCapsEachUpdate) {
    struct Case {
        const char* name;
        int maxPerUpdate;
        int stopAt;        // see StopAt; the check runs before each insert and the channel row
        bool refuseSecond; // the store refuses the second row
        int stored;
        bool complete;
        bool channelWritten;
        std::int64_t content; // the text length the channel records afterwards
    };
    const Case cases[] = {
        {"all", 0, 0, false, 3, true, true, 123},
        {"capped", 2, 0, false, 2, true, true, 123},
        {"stop after the first insert", 0, 2, false, 1, false, false, 5},
        {"stop before the channel row", 0, 4, false, 3, false, false, 5},
        // The missing item must come again: the length is recorded as unknown.
        {"a failing insert", 0, 0, true, 2, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DB().SQLExec("delete from News");
        DB().SQLExec("update Channel set content=5, downtime=0");
        DB().SQLExec("drop trigger if exists RefuseItem");
        if (c.refuseSecond)
            DB().SQLExec("create temp trigger RefuseItem before insert on News "
                         "when new.title='Item 2' begin select raise(abort, 'refused'); end");
        const TStoreItemsResult result = TNewsStore(DB()).StoreItems(
            kChannel, Rows(1, 3), 45500.25, 123, c.maxPerUpdate, StopAt(c.stopAt));
        EXPECT_EQ(result.stored, c.stored);
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_EQ(Count(), c.stored);
        EXPECT_EQ(Count(" and ifread='N' and mark='N' and downtime=45500.25"), c.stored);
        EXPECT_EQ(Content(), c.content);
        EXPECT_DOUBLE_EQ(DownTime(), c.channelWritten ? 45500.25 : 0);
        EXPECT_FALSE(DB().InTransaction());
    }
}

TEST_F(NewsStoreTest, TimesAreKeptToTheSecondAndOldRoundedOnesReadAsTheyAre) {
    // Three items within one 14-minute window, the first at 10:00 sharp.
    const TDateTime tenOClock = EncodeDate(2024, 1, 15) + 10.0 / 24;
    const TDateTime minute = 1.0 / 1440;
    std::vector<TNewsRow> rows = Rows(1, 3);
    rows[0].pubTime = tenOClock + 2 * minute;
    rows[1].pubTime = tenOClock;
    rows[2].pubTime = tenOClock + minute;
    const TDateTime downTime = tenOClock + 30.0 / 86400;
    TNewsStore store(DB());
    ASSERT_TRUE(store.StoreItems(kChannel, rows, downTime, 10, 0, nullptr).complete);
    // An item an older version stored, its time rounded to 0.01 day.
    DB().SQLExec("insert into News(Channel_id,title,link,pubtime) values(?,'Old','l',?)",
                 {kChannel, 45306.42});

    const auto read = DB().SQLQuery("select title,pubtime,downtime from News order by pubtime");
    ASSERT_EQ(read->RecordCount(), 4);
    struct Expected {
        const char* title;
        TDateTime pubTime;
    };
    const Expected expected[] = {{"Item 2", tenOClock},
                                 {"Item 3", tenOClock + minute},
                                 {"Item 1", tenOClock + 2 * minute},
                                 {"Old", 45306.42}}; // 10:04:48

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(read->Row(i)->Value(0), expected[i].title);
        EXPECT_EQ(read->Row(i)->AsFloat(1), expected[i].pubTime);
    }
    EXPECT_EQ(read->Row(0)->AsFloat(2), downTime);
    EXPECT_EQ(DB().SQLQuery("select downtime from Channel where Channel_id=?", {kChannel})
                  ->Row(0)
                  ->AsFloat(0),
              downTime);
}

TEST_F(NewsStoreTest, RecordDownloadWritesTheTimeAndTheLengthOnlyWhenGiven) {
    TNewsStore store(DB());
    EXPECT_TRUE(store.RecordDownload(kChannel, 45000.5, std::nullopt));
    EXPECT_DOUBLE_EQ(DownTime(), 45000.5);
    EXPECT_EQ(Content(), 5);
    EXPECT_TRUE(store.RecordDownload(kChannel, 45001, 77));
    EXPECT_EQ(Content(), 77);
}

TEST_F(NewsStoreTest, FirstUpdateKeepsTheHighestIdentifiers) {
    TNewsStore store(DB());
    store.StoreItems(kChannel, Rows(1, 8), 45500, 10, 0, nullptr);
    EXPECT_EQ(store.ApplyRetention(kChannel, 10, 0, 8, nullptr), std::nullopt);
    const auto counts = store.ApplyRetention(kChannel, 5, 0, 8, nullptr);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->total, 5);
    EXPECT_EQ(counts->readCount, 0);
    EXPECT_EQ(Count(" and New_id between 4 and 8"), 5);
}

TEST_F(NewsStoreTest, LaterUpdatesKeepLabelledItemsAndRemoveTheOldestOthers) {
    OldItems(10, 2, 1); // 1-2 labelled, 3 hidden, 4-10 plain; all read
    TNewsStore store(DB());
    store.StoreItems(kChannel, Rows(1, 4), 45500, 10, 0, nullptr);
    // 9 shown before, 4 new: 13 against a limit of 6 plus 2 labelled.
    const auto counts = store.ApplyRetention(kChannel, 6, 9, 4, nullptr);
    ASSERT_TRUE(counts);
    EXPECT_EQ(Count(" and mark='R'"), 2);
    EXPECT_EQ(Count(" and mark in ('N','H')"), 6); // the four new ones and Old 9, Old 10
    EXPECT_EQ(Count(" and New_id in (9,10)"), 2);
    EXPECT_EQ(counts->total, 8);
    EXPECT_EQ(counts->readCount, 4); // the labelled and the two old ones kept
    // Within the limit nothing goes and nothing is recounted.
    EXPECT_EQ(store.ApplyRetention(kChannel, 6, 8, 0, nullptr), std::nullopt);
}

TEST_F(NewsStoreTest, RetentionKeepsStarredItemsAsItKeepsLabelledOnes) {
    // Later update: 1 labelled, 2-10 plain and read; 3 and 4 (the oldest plain ones) starred.
    OldItems(10, 1);
    DB().SQLExec("insert into starred(New_id) values(3),(4)");
    TNewsStore store(DB());
    store.StoreItems(kChannel, Rows(1, 2), 45500, 10, 0, nullptr);
    // 10 shown before, 2 new: 12 against a limit of 4 plus 3 kept.
    const auto counts = store.ApplyRetention(kChannel, 4, 10, 2, nullptr);
    ASSERT_TRUE(counts);
    EXPECT_EQ(Count(" and New_id in (1,3,4)"), 3);
    EXPECT_EQ(counts->total, 7); // the kept three, the two new ones, Old 9 and Old 10
    EXPECT_EQ(DB().SQLValueInt("select count(*) from starred", {}, -1), 2);

    // A first update keeps a starred item below the cut too.
    DB().SQLExec("delete from News");
    store.StoreItems(kChannel, Rows(1, 8), 45500, 10, 0, nullptr);
    const std::int64_t oldest = DB().SQLValueInt("select min(New_id) from News", {}, -1);
    DB().SQLExec("insert into starred(New_id) values(?)", {oldest});
    ASSERT_TRUE(store.ApplyRetention(kChannel, 5, 0, 8, nullptr));
    EXPECT_EQ(Count(""), 6);
    EXPECT_EQ(Count(" and New_id=" + std::to_string(oldest)), 1);
}

TEST_F(NewsStoreTest, AStopEndsRetentionBetweenDeletions) {
    OldItems(10, 0);
    TNewsStore store(DB());
    // Limit 4: six deletions due; the stop comes before the third.
    const auto counts = store.ApplyRetention(kChannel, 4, 10, 0, StopAt(3));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->total, 8);
    EXPECT_EQ(Count(" and New_id in (5,6)"), 0); // newest beyond the limit go first
    EXPECT_FALSE(DB().InTransaction());
}

TEST_F(NewsStoreTest, TwoWritersStoringOneDownloadStoreEachItemOnce) {
    // Two processes (here: two connections to the file) made their batches from the same
    // snapshot of the channel, before either had stored anything.
    OldItems(2, 0);
    const auto other = DB().Clone();
    const std::vector<TNewsRow> rows = Rows(1, 5);
    EXPECT_EQ(TNewsStore(DB()).StoreItems(kChannel, rows, 45500, 10, 0, nullptr).stored, 5);
    const TStoreItemsResult second =
        TNewsStore(*other).StoreItems(kChannel, rows, 45501, 10, 0, nullptr);
    EXPECT_EQ(second.stored, 0);
    EXPECT_TRUE(second.complete); // nothing failed: the items were there already
    EXPECT_EQ(Count(), 7);
    EXPECT_EQ(Content(), 10);

    // At the same time, on many channels: each writer its own connection and thread.
    constexpr int kChannels = 20;
    for (int channel = 100; channel < 100 + kChannels; ++channel)
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                     "values(?,0,'C','http://example.com/c',14)",
                     {channel});
    const std::vector<TNewsRow> many = Rows(1, 30);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 3; ++writer)
        writers.emplace_back([&] {
            const auto connection = DB().Clone();
            for (int channel = 100; channel < 100 + kChannels; ++channel)
                TNewsStore(*connection).StoreItems(channel, many, 45500, 10, 0, nullptr);
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(DB().SQLValueInt("select count(*) from News where Channel_id>=100", {}, -1),
              kChannels * 30);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from (select 1 from News group by Channel_id, "
                               "title having count(*)>1)",
                               {}, -1),
              0);
}

TEST_F(NewsStoreTest, AFullStoreSaysSoAndKeepsNothingHalfStored) {
    // The file may not grow: the inserts find no page, as on a full disk.
    const std::int64_t pages = DB().SQLValueInt("PRAGMA page_count", {}, 0);
    DB().SQLValue("PRAGMA max_page_count=" + std::to_string(pages), {}, "");
    std::vector<TNewsRow> rows = Rows(1, 40);
    for (TNewsRow& row : rows)
        row.description = std::string(3000, 'x');
    const TStoreItemsResult result =
        TNewsStore(DB()).StoreItems(kChannel, rows, 45500, 10, 0, nullptr);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.failure.rfind("the disk is full (", 0), 0u) << result.failure;
    EXPECT_FALSE(DB().InTransaction());
    // The engine rolled the whole transaction back: nothing of it is stored, and nothing was
    // written one by one after it (the channel row is as it was).
    EXPECT_EQ(result.stored, 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Content(), 5);
    EXPECT_EQ(StoreFailureText(SQLITE_READONLY_DBMOVED, "x"), "the news store is read-only (x)");
}

TEST_F(NewsStoreTest, KnownItemsFollowTheTitleRule) {
    DB().SQLExec("insert into News(New_id,Channel_id,title,link) values(1,?,'Daily NEWS','l1'),"
                 "(2,?,'\xC3\x84rger','l2'),(3,8,'Elsewhere','l3')",
                 {kChannel, kChannel});
    std::vector<TNewsRow> rows(6);
    rows[0].title = "daily news";                // letter case aside, known
    rows[1].title = "\xC3\xA4RGER";            // known with Unicode folding too
    rows[2].title = "Elsewhere";                 // another channel's item is no match
    rows[3].title = "Twice";                     // twice in one download: both kept
    rows[4].title = "Twice";
    rows[5].title = "Daily NEWS (2)";
    const TStoreItemsResult result = TNewsStore(DB()).StoreItems(kChannel, rows, 45500, 10, 0,
                                                                 nullptr);
    EXPECT_EQ(result.stored, 4);
    EXPECT_EQ(Count(" and title='Twice'"), 2);
    EXPECT_EQ(Count(" and title='Elsewhere'"), 1);

    // The same rule as one named identity: cut to the stored length, "%" in its stored form.
    const TItemIdentity identity =
        TItemIdentity::Of(std::string(300, 'a') + "%", "HTTP://Example.com/A");
    EXPECT_EQ(identity.titleKey, std::string(255, 'a'));
    EXPECT_EQ(TItemIdentity::Of("50% off", "").titleKey, "50#1$; off");
    EXPECT_EQ(identity.linkKey, "http://example.com/a");
    EXPECT_TRUE(TItemIdentity::SameTitle("\xC3\x84rger", "\xC3\xA4RGER"));
    TKnownItems known(DB(), kChannel);
    EXPECT_TRUE(known.Contains("TWICE"));
    EXPECT_FALSE(known.Contains("Thrice"));
    TKnownItems elsewhere(DB(), 8);
    EXPECT_TRUE(elsewhere.Contains("elsewhere"));
    EXPECT_FALSE(elsewhere.Contains("Twice"));
    // A channel without items still knows the keys a rule deleted; one without either, or
    // whose items all came after the cut, knows nothing.
    DB().SQLExec("insert into rule_deleted(Channel_id,title) values(9,'Gone')");
    TKnownItems deletedOnly(DB(), 9);
    EXPECT_TRUE(deletedOnly.Contains("GONE"));
    EXPECT_FALSE(deletedOnly.Contains("Elsewhere"));
    TKnownItems later(DB(), 8);
    later.Below(2);
    EXPECT_FALSE(later.Contains("Elsewhere"));
    TKnownItems none(DB(), 10);
    EXPECT_FALSE(none.Contains("Twice"));
    // The lookup of an ASCII title goes through the index.
    std::string plan;
    DB().SQLForEachRow("explain query plan select 1 from News where Channel_id=? and title=? "
                       "collate nocase and New_id<=? limit 1",
                       {kChannel, "x", 10}, [&](const TRowView& row) { plan += row.Text(3); });
    EXPECT_NE(plan.find("IndexChannelTitle"), std::string::npos) << plan;
}

TEST_F(NewsStoreTest, FullTextsAreStoredBesideTheirItemsAndLeaveWithThem) {
    std::vector<TNewsRow> rows = Rows(1, 3);
    rows[0] = MakeNewsRow("Item 1", "http://example.com/1", "", "", "Short", "", "<p>100% long</p>",
                          45001);
    rows[2].content = "Third's full text";
    ASSERT_EQ(TNewsStore(DB()).StoreItems(kChannel, rows, 45500, 10, 0, {}).stored, 3);
    // A sync's item is stored the same way.
    TNewsRow synced = Rows(4, 1).front();
    synced.content = "Synced full text";
    const std::int64_t syncedId = TNewsStore(DB()).InsertItem(kChannel, synced, 45500, true);
    const auto fullText = [&](const std::string& title) {
        return DB().SQLValue("select c.content from news_content c join News n on "
                             "n.New_id=c.New_id where n.title=?",
                             {title}, "(none)");
    };
    EXPECT_EQ(fullText("Item 1"), "<p>100#1$; long</p>"); // the store's form, as descriptions
    EXPECT_EQ(DB().SQLValue("select description from News where title='Item 1'", {}, ""), "Short");
    EXPECT_EQ(fullText("Item 2"), "(none)"); // no full text, no row
    EXPECT_EQ(fullText("Item 3"), "Third's full text");
    EXPECT_EQ(fullText("Item 4"), "Synced full text");
    // However an item goes (retention, cleanup, the user), its full text goes with it.
    DB().SQLExec("delete from News where title in ('Item 1','Item 3')");
    DB().SQLExec("delete from News where New_id=?", {syncedId});
    EXPECT_EQ(DB().SQLValueInt("select count(*) from news_content", {}, -1), 0);
}

TEST_F(NewsStoreTest, AStandInTitleGivesWayToTheFeedsOnceAndNeverToARenaming) {
    const auto title = [&] {
        return DB().SQLValue("select title from Channel where Channel_id=?", {kChannel}, "");
    };
    TNewsStore store(DB());
    // Not marked: the channel's title stays whatever the feed says.
    EXPECT_FALSE(store.StoreItems(kChannel, Rows(1, 1), 45500, 10, 0, {}, "Feed").titleTaken);
    EXPECT_EQ(title(), "C");

    store.MarkTitlePending(kChannel);
    // An update that stores nothing new names nothing.
    EXPECT_FALSE(store.StoreItems(kChannel, Rows(1, 1), 45501, 10, 0, {}, "Feed").titleTaken);
    EXPECT_EQ(title(), "C");
    const TStoreItemsResult first = store.StoreItems(kChannel, Rows(2, 1), 45502, 10, 0, {},
                                                     "Harbour #1$; Tide");
    EXPECT_TRUE(first.titleTaken);
    EXPECT_EQ(title(), "Harbour #1$; Tide");
    // Taken once: a later update keeps it.
    EXPECT_FALSE(store.StoreItems(kChannel, Rows(3, 1), 45503, 10, 0, {}, "Other").titleTaken);
    EXPECT_EQ(title(), "Harbour #1$; Tide");

    // The user renames the channel before its first update: the name sticks.
    store.MarkTitlePending(kChannel);
    DB().SQLExec("update Channel set title='Mine' where Channel_id=?", {kChannel});
    EXPECT_FALSE(store.StoreItems(kChannel, Rows(4, 1), 45504, 10, 0, {}, "Feed").titleTaken);
    EXPECT_EQ(title(), "Mine");

    // A deleted channel leaves no mark behind.
    store.MarkTitlePending(kChannel);
    DB().SQLExec("delete from Channel where Channel_id=?", {kChannel});
    EXPECT_EQ(DB().SQLValueInt("select count(*) from channel_pending_title", {}, -1), 0);
}

} // namespace
} // namespace tw
