// Edits of an account's channels and folders reach the service first and the store after;
// a refusal by the service changes nothing here, and the next sync finds both sides alike.
#include "memory_sync_service.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/account_edits.h"
#include "sync/account_sync.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tw {
namespace {

using test::TMemorySyncService;

// Each test gets a new temporary home, a data module on it, a second connection cloned from the
// module's, and one account whose service factory builds a TMemorySyncService from service_; the
// edits are passed service_ itself, so its subscriptions show what reached the service.
class AccountEdits : public ::testing::Test {
protected:
    void SetUp() override {
        // Secrets such as the account password are kept in memory only during the tests.
        SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-edit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        // The edits, the queries and the sync all go through this cloned connection.
        db_ = dm_->DB().Clone();
        account_ = AddAccount(*dm_, *db_,
                              {.url = "https://rss.example/", .user = "bob", .password = "secret",
                               .title = ""},
                              [this](const TAccount&, const std::string&) {
                                  return std::make_unique<TMemorySyncService>(service_);
                              })
                       .account;
    }
    // The cloned connection is released first, then the module it came from, and the folder is
    // removed last with errors ignored.
    void TearDown() override {
        db_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // Returns -1 when the query yields no row.
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        return db_->SQLValueInt(sql, args, -1);
    }
    // This syncs against the same in-memory service the edits went to, so a report without tree
    // changes means both sides already agree.
    TSyncReport Sync() { return SyncAccount(*dm_, *db_, account_, service_); }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TliteDB> db_;
    TMemorySyncService service_;
    TAccount account_;
};

TEST_F(AccountEdits, EditsReachTheServiceAndTheStore) {
    // Giving newFolder creates "Tech" under the account: the service stores the label id
    // "user/-/label/Tech", and the store puts the channel in the new folder, whose parent is the
    // account's node.
    const TAccountSubscribeResult added = SubscribeInAccount(
        *dm_, *db_, service_, account_,
        {.url = "https://a.example/feed", .title = "Alpha", .folder = 0, .newFolder = "Tech"});
    ASSERT_EQ(service_.subscriptions.size(), 1u);
    EXPECT_EQ(service_.subscriptions[0].folderIds,
              std::vector<std::string>{"user/-/label/Tech"});
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?", {added.channel}), added.folder);
    EXPECT_EQ(Int("select Parent_id from ChannelGroup where Group_id=?", {added.folder}),
              account_.ID);
    // The same address again is the same channel.
    EXPECT_EQ(SubscribeInAccount(*dm_, *db_, service_, account_,
                                 {.url = "https://a.example/feed", .title = "", .folder = 0,
                                  .newFolder = ""})
                  .channel,
              added.channel);

    // Renaming the folder changes the label id that the service keeps on the subscription.
    RenameAccountFolder(*db_, service_, added.folder, "Technology");
    EXPECT_EQ(service_.subscriptions[0].folderIds,
              std::vector<std::string>{"user/-/label/Technology"});
    RenameAccountChannel(*db_, service_, added.channel, "Alpha news");
    EXPECT_EQ(service_.subscriptions[0].title, "Alpha news");
    // Folder 0 means the account's top level: the service drops every label, and the channel's
    // Group_id becomes the account's own ID.
    MoveAccountChannel(*db_, service_, added.channel, 0);
    EXPECT_TRUE(service_.subscriptions[0].folderIds.empty());
    EXPECT_EQ(Int("select Group_id from Channel where Channel_id=?", {added.channel}), account_.ID);

    // Both sides alike: a sync changes nothing in the tree.
    const TSyncReport report = Sync();
    // report.error is printed only when the sync fails.
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_FALSE(report.treeChanged);

    // The channel goes first; deleting the now empty folder then leaves no account_folder row and
    // no ChannelGroup row for it.
    DeleteAccountChannel(*db_, service_, added.channel);
    EXPECT_TRUE(service_.subscriptions.empty());
    EXPECT_EQ(Int("select count(*) from Channel"), 0);
    DeleteAccountFolder(*db_, service_, added.folder);
    EXPECT_EQ(Int("select count(*) from account_folder"), 0);
    EXPECT_EQ(Int("select count(*) from ChannelGroup where Group_id=?", {added.folder}), 0);
}

TEST_F(AccountEdits, ARefusalChangesNothingHere) {
    const TAccountSubscribeResult added = SubscribeInAccount(
        *dm_, *db_, service_, account_,
        {.url = "https://a.example/feed", .title = "", .folder = 0, .newFolder = ""});
    // After the clear, the service no longer knows the subscription, so both edits below throw
    // TSyncError and the store must stay as it was.
    service_.subscriptions.clear(); // the service lost it: renaming and deleting fail there
    EXPECT_THROW(RenameAccountChannel(*db_, service_, added.channel, "New"), TSyncError);
    EXPECT_THROW(DeleteAccountChannel(*db_, service_, added.channel), TSyncError);
    // With an empty title at subscribe time, the stored title is the feed address, and the failed
    // rename left it so.
    EXPECT_EQ(db_->SQLValue("select title from Channel where Channel_id=?", {added.channel}, ""),
              "https://a.example/feed");
    EXPECT_EQ(Int("select count(*) from Channel"), 1);
    // A local channel is no account's.
    db_->SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values(900,0,'L','l',14)");
    // Channel 900 sits in group 0, under no account, so the rename throws Error rather than
    // TSyncError.
    EXPECT_THROW(RenameAccountChannel(*db_, service_, 900, "x"), Error);
}

} // namespace
} // namespace tw
