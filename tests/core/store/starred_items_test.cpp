// Stars of items: starring and unstarring (only real changes reach a sync account's queue),
// reading them back in batches, and which starred items each Starred node lists and counts.
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/starred_items.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

constexpr std::int64_t kAccount = 300; // an account's node
constexpr std::int64_t kOtherAccount = 400;
constexpr std::int64_t kAccountStarred = 301;
constexpr std::int64_t kLocalStarred = 302;

class StarredItemsTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind) values"
                     "(300,0,'Account','',16),(301,300,'Starred','',17),(302,0,'Starred','',17),"
                     "(400,0,'Other','',16)");
        // Items 1-4 local, 5-7 of the account, 8 of the other account.
        for (int id = 1; id <= 8; ++id)
            DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                         "values(?,1,?,?,'t','l')",
                         {id, id % 2 == 0 ? "Y" : "N", id == 4 ? "H" : "N"});
        for (int id = 5; id <= 8; ++id)
            DB().SQLExec("insert into account_item(New_id,account_id,remote_id) values(?,?,?)",
                         {id, id == 8 ? kOtherAccount : kAccount, 1000 + id});
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }
    // The queued star change of an item: "value/seq", or "" when none is queued.
    std::string Pending(std::int64_t id) {
        return DB().SQLValue("select value||'/'||seq from sync_pending where New_id=? and flag='s'",
                             {id}, "");
    }

    std::unique_ptr<TDataModule> dm_;
};

TEST_F(StarredItemsTest, OnlyRealChangesAreWrittenAndQueuedForTheService) {
    const std::vector<std::int64_t> ids{1, 5, 99};
    EXPECT_EQ(StarItems(DB(), ids, 46000.5), 2); // 99 does not exist
    EXPECT_TRUE(IsStarred(DB(), 1));
    EXPECT_FALSE(IsStarred(DB(), 99));
    EXPECT_EQ(DB().SQLValue("select starred_time from starred where New_id=5", {}, ""), "46000.5");
    EXPECT_EQ(Pending(1), ""); // a local item queues nothing
    EXPECT_EQ(Pending(5), "1/1");

    // Starring again keeps the row and its time and queues nothing new.
    const std::vector<std::int64_t> again{5};
    EXPECT_EQ(StarItems(DB(), again, 46001), 0);
    EXPECT_EQ(Pending(5), "1/1");
    EXPECT_EQ(DB().SQLValue("select starred_time from starred where New_id=5", {}, ""), "46000.5");

    // Unstarring what is not starred changes and queues nothing.
    const std::vector<std::int64_t> notStarred{6, 7};
    EXPECT_EQ(UnstarItems(DB(), notStarred), 0);
    EXPECT_EQ(Pending(6), "");
    EXPECT_EQ(UnstarItems(DB(), ids), 2);
    EXPECT_EQ(Pending(5), "0/2");

    // Inside the caller's transaction the writes are the caller's: a rollback undoes them.
    DB().StartTransaction();
    StarItems(DB(), again, 46002);
    DB().Rollback();
    EXPECT_FALSE(IsStarred(DB(), 5));

    // The statement the window queues does the same.
    const TStarStatement star = StarStatement(6, true, 46003);
    DB().SQLExec(star.sql, star.values);
    DB().SQLExec(star.sql, star.values);
    EXPECT_EQ(Pending(6), "1/3");
    const TStarStatement unstar = StarStatement(6, false, 0);
    DB().SQLExec(unstar.sql, unstar.values);
    DB().SQLExec(unstar.sql, unstar.values);
    EXPECT_EQ(Pending(6), "0/4");
}

TEST_F(StarredItemsTest, StarredAmongReadsAnyNumberOfIds) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 1200; ++id)
        ids.push_back(id);
    const std::vector<std::int64_t> some{2, 7};
    StarItems(DB(), some, 46000);
    const auto starred = StarredAmong(DB(), ids);
    EXPECT_EQ(starred.size(), 2u);
    EXPECT_TRUE(starred.contains(2));
    EXPECT_TRUE(starred.contains(7));
    EXPECT_TRUE(StarredAmong(DB(), {}).empty());
}

TEST_F(StarredItemsTest, EachStarredNodeListsAndCountsItsOwnItems) {
    const std::vector<std::int64_t> all{1, 2, 4, 5, 6, 8};
    StarItems(DB(), all, 46000);
    EXPECT_EQ(StarredScopeOf(DB(), kLocalStarred).accountId, 0);
    EXPECT_EQ(StarredScopeOf(DB(), kAccountStarred).accountId, kAccount);
    EXPECT_EQ(AccountOfItem(DB(), 6), kAccount);
    EXPECT_EQ(AccountOfItem(DB(), 2), 0);

    const auto listed = [this](const TStarredScope& scope) {
        const TStarredCondition condition = StarredCondition(scope);
        std::string ids;
        DB().SQLForEachRow(
            "select New_ID from News where " + condition.sql + " order by New_ID", condition.values,
            [&ids](const TRowView& row) { ids += std::to_string(row.AsInteger(0)) + ' '; });
        return ids;
    };
    EXPECT_EQ(listed({0}), "1 2 4 ");
    EXPECT_EQ(listed({kAccount}), "5 6 ");
    EXPECT_EQ(listed({kOtherAccount}), "8 ");

    // The counts leave the hidden item 4 out: 1 unread and 2 read locally; 5 unread, 6 read.
    const TStarredCounts local = CountStarred(DB(), {0});
    EXPECT_EQ(local.total, 2);
    EXPECT_EQ(local.read, 1);
    const TStarredCounts account = CountStarred(DB(), {kAccount});
    EXPECT_EQ(account.total, 2);
    EXPECT_EQ(account.read, 1);

    // A deleted item takes its star along without queueing an unstar.
    DB().SQLExec("delete from News where New_id=5");
    EXPECT_EQ(listed({kAccount}), "6 ");
    EXPECT_EQ(Pending(5), "1/1");
}

} // namespace
} // namespace tw
