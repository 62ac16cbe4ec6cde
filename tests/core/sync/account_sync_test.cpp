// The sync run against a service kept in memory: the first sync builds the account's branch
// and stores its items, a sync where nothing changed asks little, the service's tree edits
// show here, queued changes go out in batches and survive a failing service, and a change
// made here while a sync runs is never undone by it.
#include "memory_sync_service.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"
#include "sync/account_sync.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tw {
namespace {

using test::TMemorySyncService;

class AccountSync : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-sync-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        syncDb_ = dm_->DB().Clone();
        service_.folders = {{"user/-/label/Tech", "Tech"}};
        service_.subscriptions = {
            {"feed/https://a.example/feed", "Alpha", "https://a.example/feed", "", {"user/-/label/Tech"}},
            {"feed/https://b.example/feed", "Beta", "https://b.example/feed", "", {}}};
        service_.AddItem(1, "feed/https://a.example/feed", "One");
        service_.AddItem(2, "feed/https://a.example/feed", "Two", /*read=*/true);
        service_.AddItem(3, "feed/https://b.example/feed", "Three 100%", false, /*starred=*/true);
        service_.AddItem(4, "feed/https://b.example/feed", "Four");
        TMemorySyncService& service = service_;
        account_ = AddAccount(*dm_, DB(), {.url = "https://rss.example/api/greader.php",
                                           .user = "alice", .password = "secret", .title = ""},
                              [&service](const TAccount&, const std::string& password) {
                                  auto copy = std::make_unique<TMemorySyncService>(service);
                                  copy->givenPassword = password;
                                  return copy;
                              })
                       .account;
    }
    void TearDown() override {
        syncDb_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }
    TSyncReport Sync(const TSyncControl& control = {}) {
        // The run reads the account's mark as the store has it now.
        const TAccount account = *FindAccount(DB(), account_.ID);
        return SyncAccount(*dm_, *syncDb_, account, service_, control);
    }
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        return DB().SQLValueInt(sql, args, -1);
    }
    std::int64_t NewsOf(std::int64_t remoteId) {
        return Int("select New_id from account_item where remote_id=?", {remoteId});
    }
    bool LocalRead(std::int64_t remoteId) {
        return Int("select ifread='Y' from News where New_id=?", {NewsOf(remoteId)}) == 1;
    }
    void MarkLocal(std::int64_t remoteId, bool read) {
        DB().SQLExec("update News set ifread=? where New_id=?",
                     {SQLChar(read ? 'Y' : 'N'), NewsOf(remoteId)});
    }
    std::int64_t ChannelOf(const std::string& remoteId) {
        return Int("select Channel_id from account_channel where remote_id=?", {remoteId});
    }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TliteDB> syncDb_;
    TMemorySyncService service_;
    TAccount account_;
};

TEST_F(AccountSync, FirstSyncBuildsTheBranchAndANoChangeSyncAsksLittle) {
    const TSyncReport first = Sync();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.treeChanged);
    EXPECT_EQ(first.received, 4);

    // The folder below the account, Alpha in it, Beta at the account's top.
    const std::int64_t tech = Int("select Group_id from account_folder where remote_id=?",
                                  {"user/-/label/Tech"});
    EXPECT_EQ(Int("select Parent_id from ChannelGroup where Group_id=?", {tech}), account_.ID);
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?",
                  {ChannelOf("feed/https://a.example/feed")}),
              tech);
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?",
                  {ChannelOf("feed/https://b.example/feed")}),
              account_.ID);
    // Items with the service's marks, texts in the store's form, nothing queued by storing.
    EXPECT_FALSE(LocalRead(1));
    EXPECT_TRUE(LocalRead(2));
    EXPECT_EQ(Int("select count(*) from starred where New_id=?", {NewsOf(3)}), 1);
    EXPECT_EQ(DB().SQLValue("select title from News where New_id=?", {NewsOf(3)}, ""),
              "Three 100#1$;");
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
    EXPECT_GT(FindAccount(DB(), account_.ID)->LastSync, 0);

    const TSyncReport again = Sync();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.received, 0);
    EXPECT_EQ(again.statesChanged, 0);
    EXPECT_FALSE(again.treeChanged);
    // Login, folders, subscriptions, new ids, unread ids, starred ids.
    EXPECT_EQ(again.requests, 6);
    EXPECT_EQ(Int("select count(*) from News"), 4);
}

TEST_F(AccountSync, TheServicesTreeEditsShowHere) {
    ASSERT_TRUE(Sync().ok);
    const std::int64_t alpha = ChannelOf("feed/https://a.example/feed");
    service_.folders[0].title = "Technology";
    service_.Subscription("feed/https://b.example/feed").folderIds = {"user/-/label/Tech"};
    service_.Subscription("feed/https://b.example/feed").title = "Beta renamed";
    std::erase_if(service_.subscriptions, [](const TRemoteSubscription& s) {
        return s.id == "feed/https://a.example/feed";
    });
    service_.subscriptions.push_back({"feed/https://c.example/feed", "Gamma", "https://c.example/feed", "", {}});
    service_.AddItem(5, "feed/https://c.example/feed", "Five");

    const TSyncReport report = Sync();
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(report.treeChanged);
    const std::int64_t tech = Int("select Group_id from account_folder");
    EXPECT_EQ(DB().SQLValue("select title from ChannelGroup where Group_id=?", {tech}, ""),
              "Technology");
    const std::int64_t beta = ChannelOf("feed/https://b.example/feed");
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?", {beta}), tech);
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=?", {beta}, ""),
              "Beta renamed");
    // The removed subscription's channel went with its items and their service ids.
    EXPECT_EQ(Int("select count(*) from Channel where Channel_id=?", {alpha}), 0);
    EXPECT_EQ(Int("select count(*) from News where Channel_id=?", {alpha}), 0);
    EXPECT_EQ(Int("select count(*) from account_item where remote_id in (1,2)"), 0);
    EXPECT_EQ(Int("select count(*) from News where Channel_id=?",
                  {ChannelOf("feed/https://c.example/feed")}),
              1);

    // A folder the service dropped goes; what was in it stays at the account's top.
    service_.folders.clear();
    service_.Subscription("feed/https://b.example/feed").folderIds.clear();
    ASSERT_TRUE(Sync().ok);
    EXPECT_EQ(Int("select count(*) from ChannelGroup where Group_id=?", {tech}), 0);
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?", {beta}), account_.ID);
}

TEST_F(AccountSync, QueuedChangesGoOutInBatchesAndSurviveAFailingService) {
    for (int id = 10; id < 610; ++id)
        service_.AddItem(id, "feed/https://b.example/feed", "Item " + std::to_string(id));
    ASSERT_TRUE(Sync().ok);
    DB().SQLExec("update News set ifread='Y' where ifread='N'"); // 603 unread items become read
    ASSERT_EQ(Int("select count(*) from sync_pending where flag='r' and value=1"), 603);

    // The second batch fails: the first stays acknowledged, the rest queued.
    service_.setFlagCallsBeforeFailure = 1;
    const TSyncReport failed = Sync();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("alice"), std::string::npos) << failed.error;
    EXPECT_NE(failed.error.find("did not answer"), std::string::npos) << failed.error;
    EXPECT_EQ(failed.sent, 250);
    EXPECT_EQ(Int("select count(*) from sync_pending"), 353);
    EXPECT_TRUE(LocalRead(600)); // nothing turned back while the rest waits

    service_.setFlagCallsBeforeFailure = -1;
    service_.setFlagCalls.clear();
    const TSyncReport retried = Sync();
    ASSERT_TRUE(retried.ok) << retried.error;
    EXPECT_EQ(retried.sent, 353);
    EXPECT_EQ(service_.setFlagCalls.size(), 2u); // 250 + 103
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
    for (const auto& [id, item] : service_.items)
        EXPECT_TRUE(item.read) << id;
    EXPECT_EQ(Int("select count(*) from News where ifread='N'"), 0);
}

TEST_F(AccountSync, AChangeMadeHereWhileASyncRunsIsNeverUndone) {
    ASSERT_TRUE(Sync().ok);
    // While the service's lists are read: item 1 (unread there) is read here, item 2 (read
    // there) unread here. The lists would turn both back; the queued changes win.
    service_.during = [&](const std::string& call) {
        if (call == "ItemIds:Unread") {
            MarkLocal(1, true);
            MarkLocal(2, false);
        }
    };
    ASSERT_TRUE(Sync().ok);
    EXPECT_TRUE(LocalRead(1));
    EXPECT_FALSE(LocalRead(2));
    EXPECT_EQ(Int("select count(*) from sync_pending"), 2);

    // Changed again while its first value is being sent: the row stays with the new value,
    // and the next sync sends that one.
    service_.during = [&](const std::string& call) {
        if (call == "SetFlag" && service_.setFlagCalls.empty())
            MarkLocal(1, false);
    };
    ASSERT_TRUE(Sync().ok);
    EXPECT_FALSE(LocalRead(1));
    EXPECT_EQ(Int("select value from sync_pending where remote_id=1"), 0);
    service_.during = nullptr;
    ASSERT_TRUE(Sync().ok);
    EXPECT_FALSE(service_.items[1].read);
    EXPECT_FALSE(service_.items[2].read);
    EXPECT_FALSE(LocalRead(1));
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);

    // Stars go the same way, and the service's later change arrives once nothing is queued.
    DB().SQLExec("insert into starred(New_id,starred_time) values(?,0)", {NewsOf(4)});
    ASSERT_TRUE(Sync().ok);
    EXPECT_TRUE(service_.items[4].starred);
    service_.items[4].starred = false;
    service_.items[1].read = true;
    const TSyncReport report = Sync();
    ASSERT_TRUE(report.ok);
    EXPECT_EQ(report.statesChanged, 2);
    EXPECT_EQ(Int("select count(*) from starred where New_id=?", {NewsOf(4)}), 0);
    EXPECT_TRUE(LocalRead(1));
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
}

TEST_F(AccountSync, AnItemKeptHereIsLinkedNotStoredTwice) {
    ASSERT_TRUE(Sync().ok);
    const std::int64_t beta = ChannelOf("feed/https://b.example/feed");
    DB().SQLExec("insert into News(Channel_id,ifread,mark,title,link,watches) "
                 "values(?,'N','N','Seven','https://example.org/7','')",
                 {beta});
    service_.AddItem(7, "feed/https://b.example/feed", "SEVEN", /*read=*/true);
    const TSyncReport report = Sync();
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.received, 1);
    EXPECT_EQ(Int("select count(*) from News where Channel_id=? and title like 'seven'", {beta}), 1);
    EXPECT_TRUE(LocalRead(7));
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
}

TEST_F(AccountSync, AStoppedOrFailedSyncKeepsWhatItStoredAndTheNextOneCompletes) {
    for (int id = 10; id < 610; ++id)
        service_.AddItem(id, "feed/https://b.example/feed", "Item " + std::to_string(id));
    int batches = 0;
    const TSyncReport stopped = Sync({.stop = [&] { return batches >= 1; },
                                      .progress = [&](const std::string& step, int, int) {
                                          if (step == "Receiving items")
                                              ++batches;
                                      }});
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.error.find("stopped"), std::string::npos);
    EXPECT_EQ(Int("select count(*) from News"), 250);
    EXPECT_EQ(FindAccount(DB(), account_.ID)->NewestItem, 0); // the mark did not move

    service_.password = "changed"; // the service now refuses
    const TSyncReport refused = Sync();
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("wrong user name or password"), std::string::npos);
    service_.password = "secret";

    const TSyncReport completed = Sync();
    ASSERT_TRUE(completed.ok) << completed.error;
    EXPECT_EQ(completed.received, 354);
    EXPECT_EQ(Int("select count(*) from News"), 604);
    EXPECT_EQ(Int("select count(distinct remote_id) from account_item"), 604);
}

// A synced item's enclosure is stored like a feed's: its row and the item's RSS tag; an
// unsafe address is neither.
TEST_F(AccountSync, SyncedEnclosuresAreStoredWithTheirItems) {
    service_.items[1].enclosure = "https://a.example/ep1.mp3?a=1&b=2";
    service_.items[4].enclosure = "javascript:alert(1)";
    ASSERT_TRUE(Sync().ok);
    const std::vector<TEnclosureRow> rows = LoadItemEnclosures(DB(), NewsOf(1));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].id, 0);
    EXPECT_EQ(rows[0].url, "https://a.example/ep1.mp3?a=1&b=2");
    EXPECT_EQ(rows[0].channelId, ChannelOf("feed/https://a.example/feed"));
    EXPECT_EQ(DB().SQLValue("select enclosure from News where New_id=?", {NewsOf(1)}, ""),
              "<enclosure url=\"https://a.example/ep1.mp3?a=1&amp;b=2\"/>");
    EXPECT_TRUE(LoadItemEnclosures(DB(), NewsOf(4)).empty());
    EXPECT_EQ(DB().SQLValue("select enclosure from News where New_id=?", {NewsOf(4)}, "x"), "");
}

} // namespace
} // namespace tw
