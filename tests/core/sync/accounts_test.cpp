// Adding an account only once the service accepted the password (nothing written otherwise),
// its node, row, Starred node and kept password; removing one takes everything of it and
// nothing else.
#include "memory_sync_service.h"
#include "platform/secret_file.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/node_kind.h"
#include "sync/account_sync.h"
#include "sync/accounts.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace tw {
namespace {

using test::TMemorySyncService;

// Fixture with a throwaway home, a data module and a memory service holding one subscription with
// one item; tests that sync clone their own database handle.
class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-acct-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        service_.subscriptions = {{"feed/https://a.example/feed", "Alpha", "https://a.example/feed", "", {}}};
        service_.AddItem(1, "feed/https://a.example/feed", "One");
    }
    void TearDown() override {
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // The returned maker copies service_ at call time and records the password it was handed as
    // givenPassword, so the copy sees what AddAccount passed next to service_.password.
    TSyncServiceMaker Maker() {
        return [this](const TAccount&, const std::string& password) {
            auto copy = std::make_unique<TMemorySyncService>(service_);
            copy->givenPassword = password;
            return copy;
        };
    }
    // URL and user are fixed; only the password and the optional title vary between calls.
    TAddAccountResult Add(const std::string& password, const std::string& title = "") {
        return AddAccount(*dm_, DB(),
                          {.url = "https://rss.example/api/greader.php", .user = "alice",
                           .password = password, .title = title},
                          Maker());
    }
    TliteDB& DB() { return dm_->DB(); }
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        return DB().SQLValueInt(sql, args, -1);
    }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    TMemorySyncService service_;
};

TEST_F(Accounts, ARefusedPasswordWritesNothing) {
    // The memory service's password is not "wrong", so AddAccount throws TSyncError, and the
    // checks after it show no node, no account row and no secret file were written.
    EXPECT_THROW(Add("wrong"), TSyncError);
    EXPECT_EQ(Int("select count(*) from ChannelGroup"), 0);
    EXPECT_EQ(Int("select count(*) from account"), 0);
    EXPECT_FALSE(std::filesystem::exists(AccountSecretFile(home_)));
    // An account of kind "other" is refused with Error rather than TSyncError.
    EXPECT_THROW(AddAccount(*dm_, DB(), {.kind = "other", .url = "u", .user = "u", .password = "",
                                         .title = ""},
                            Maker()),
                 Error);
}

TEST_F(Accounts, AnAccountIsATopNodeWithItsStarredNodeAndItsPasswordKeptPrivately) {
    // A local top node at line_No 4, so the account has something to be placed after.
    DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                 "values(500,0,'Local','',0,4)");
    service_.password = "p@ss word=1";
    const TAddAccountResult added = Add("p@ss word=1");
    const TAccount& account = added.account;
    // An empty title is built from the URL's host and the user name.
    EXPECT_EQ(account.Title, "rss.example — alice");
    EXPECT_GT(account.ID, 500);
    // The account node sits at the top (Parent_id 0) at line_no 5, one past the local node's 4,
    // with the Account kind.
    EXPECT_EQ(Int("select kind from ChannelGroup where Group_id=? and Parent_id=0 and line_no=5",
                  {account.ID}),
              StoredNumber(TNodeKind::Account));
    // Exactly one child of the account node has the Starred kind.
    EXPECT_EQ(Int("select count(*) from ChannelGroup where Parent_id=? and kind=?",
                  {account.ID, StoredNumber(TNodeKind::Starred)}),
              1);
    ASSERT_EQ(ListAccounts(DB()).size(), 1u);
    EXPECT_EQ(ListAccounts(DB())[0].Url, "https://rss.example/api/greader.php");
    EXPECT_EQ(ListAccounts(DB())[0].User, "alice");

    // Without a keyring the password lives in the one private file, and nowhere else.
    EXPECT_FALSE(added.warning.empty());
    const std::string file = AccountSecretFile(home_);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, which must be exactly 0600: read and write
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(AccountPassword(home_, account.ID), "p@ss word=1");
    // No account row's state contains the password text, so the password is kept only in the
    // secret file.
    EXPECT_EQ(DB().SQLValue("select count(*) from account where state like '%word%'", {}, ""), "0");

    const TAccount titled = Add("p@ss word=1", "My reader").account;
    EXPECT_EQ(titled.Title, "My reader");
    // AccountOfNode gives the account's own ID for its node and 0 for the local node 500.
    EXPECT_EQ(AccountOfNode(DB(), titled.ID, false), titled.ID);
    EXPECT_EQ(AccountOfNode(DB(), 500, false), 0);
}

TEST_F(Accounts, RemovingAnAccountTakesAllOfItAndLeavesTheRest) {
    // A local node, channel and item that removal must leave untouched.
    DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                 "values(500,0,'Local','',0,1)");
    DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                 "values(50,500,'Local feed','https://l.example/',14)");
    DB().SQLExec("insert into News(Channel_id,title,link,watches) values(50,'kept','l','')");
    const TAccount account = Add("secret").account;
    auto service = Maker()(account, "secret");
    const std::unique_ptr<TliteDB> db = DB().Clone();
    ASSERT_TRUE(SyncAccount(*dm_, *db, account, *service).ok);
    // Channel_id<>50 spares the local item, so only the account's one synced item turns read,
    // queuing exactly one change.
    DB().SQLExec("update News set ifread='Y' where Channel_id<>50"); // a queued change
    ASSERT_EQ(Int("select count(*) from sync_pending"), 1);

    EXPECT_TRUE(RemoveAccount(DB(), home_, account.ID));
    // A second removal of the same account finds nothing and returns false.
    EXPECT_FALSE(RemoveAccount(DB(), home_, account.ID));
    for (const char* table :
         {"account", "account_folder", "account_channel", "account_item", "sync_pending"})
        EXPECT_EQ(Int(std::string("select count(*) from ") + table), 0) << table;
    EXPECT_EQ(Int("select count(*) from ChannelGroup"), 1);
    EXPECT_EQ(Int("select count(*) from Channel"), 1);
    EXPECT_EQ(Int("select count(*) from News"), 1);
    // With the account gone its password lookup yields nothing.
    EXPECT_FALSE(AccountPassword(home_, account.ID));
    EXPECT_FALSE(std::filesystem::exists(AccountSecretFile(home_))); // its only entry went
}

// Deleting the rows directly, without RemoveAccount, must still empty the account's own tables.
TEST_F(Accounts, AnAccountNodeDeletedLikeAFolderTakesItsRowsAlong) {
    // An older build shows the account as a folder and deletes it as one.
    const TAccount account = Add("secret").account;
    auto service = Maker()(account, "secret");
    const std::unique_ptr<TliteDB> db = DB().Clone();
    ASSERT_TRUE(SyncAccount(*dm_, *db, account, *service).ok);
    DB().SQLExec("delete from News");
    DB().SQLExec("delete from Channel");
    DB().SQLExec("delete from ChannelGroup");
    for (const char* table : {"account", "account_channel", "account_item"})
        EXPECT_EQ(Int(std::string("select count(*) from ") + table), 0) << table;
}

} // namespace
} // namespace tw
