// The user's rules on an account's arriving items: a rule's read mark and star are queued for
// the service as the user's are, "delete" hides the item here and marks it read there, and an
// item the service already has read queues nothing.
#include "memory_sync_service.h"
#include "platform/secret_store.h"
#include "rules/rule_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/account_sync.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tw {
namespace {

using test::TMemorySyncService;

// Fixture that makes a throwaway home directory, a data module over it, a second database handle
// for the sync run, and a service held in memory with one subscription and four items, of which
// only item 2 starts read; the account is added through a maker that copies that service.
class AccountRules : public ::testing::Test {
protected:
    void SetUp() override {
        // The secret store is switched to memory-only before AddAccount below stores the account's
        // password.
        SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-srule-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so the buffer must be writable and afterwards
        // holds the real path; on failure it returns null and the assertion ends SetUp.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        // The sync run below gets this clone as its own handle, while the checks read through
        // dm_->DB().
        syncDb_ = dm_->DB().Clone();
        service_.subscriptions = {
            {"feed/https://a.example/feed", "Alpha", "https://a.example/feed", "", {}}};
        service_.AddItem(1, "feed/https://a.example/feed", "Outage one");
        // Item 2 is already read at the service, so a rule's read mark on it must queue nothing;
        // the test checks that for item 2.
        service_.AddItem(2, "feed/https://a.example/feed", "Outage two", /*read=*/true);
        service_.AddItem(3, "feed/https://a.example/feed", "Spam three");
        service_.AddItem(4, "feed/https://a.example/feed", "Plain four");
        // The lambda captures a reference, so each service the maker builds copies service_ as it
        // stands when the maker is called, not as it was here.
        TMemorySyncService& service = service_;
        account_ = AddAccount(*dm_, dm_->DB(),
                              {.url = "https://rss.example/api/greader.php",
                               .user = "alice", .password = "secret", .title = ""},
                              [&service](const TAccount&, const std::string&) {
                                  return std::make_unique<TMemorySyncService>(service);
                              })
                       .account;
    }
    void TearDown() override {
        // The clone is released first, then the data module, and the directory is removed only
        // once both handles are gone.
        syncDb_.reset();
        dm_.reset();
        // The error_code overload of remove_all does not throw; a failed cleanup is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        // -1 is the fallback when the query yields no row, which Queued relies on to mean nothing
        // queued.
        return dm_->DB().SQLValueInt(sql, args, -1);
    }
    // Joins the service id to the local item and returns ifread followed by mark, e.g. "YR";
    // "none" when the service id has no stored item.
    std::string State(std::int64_t remoteId) {
        return dm_->DB().SQLValue("select n.ifread||n.mark from News n join account_item a on "
                                  "a.New_id=n.New_id where a.remote_id=?",
                                  {remoteId}, "none");
    }
    // Value of the queued change for one item and flag, or -1 when no such row exists.
    std::int64_t Queued(std::int64_t remoteId, const char* flag) {
        return Int("select value from sync_pending where remote_id=? and flag=?",
                   {remoteId, std::string(flag)});
    }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TliteDB> syncDb_;
    TMemorySyncService service_;
    TAccount account_;
};

TEST_F(AccountRules, MarksAreQueuedAndDeleteHidesAndReads) {
    TRule outage;
    outage.Name = "Outage";
    // "OUTAGE" matches the titles "Outage one" and "Outage two", so this test expects Begins to
    // ignore case.
    outage.Conditions = {{TRuleField::Title, TRuleOp::Begins, "OUTAGE"}};
    outage.Actions = {TRuleAction::Read, TRuleAction::Star, TRuleAction::LabelRed};
    AddRule(dm_->DB(), outage);
    TRule spam;
    spam.Name = "Spam";
    // Both conditions must hold for item 3: "alpha" against the channel "Alpha" and ^spam\b
    // against "Spam three", both again in a different case.
    spam.Conditions = {{TRuleField::Channel, TRuleOp::Is, "alpha"},
                       {TRuleField::Title, TRuleOp::Regex, "^spam\\b"}};
    spam.Actions = {TRuleAction::Delete};
    AddRule(dm_->DB(), spam);

    // FindAccount reads the account back from the store instead of using the copy kept since
    // SetUp.
    const TSyncReport report =
        SyncAccount(*dm_, *syncDb_, *FindAccount(dm_->DB(), account_.ID), service_, {});
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(State(1), "YR");
    // Item 1 is unread and unstarred at the service, so both the rule's read and its star are
    // queued with value 1.
    EXPECT_EQ(Queued(1, "r"), 1);
    EXPECT_EQ(Queued(1, "s"), 1);
    // Read at the service already: only the star is news to it.
    EXPECT_EQ(State(2), "YR");
    // -1 means no queued row: the service already has item 2 read.
    EXPECT_EQ(Queued(2, "r"), -1);
    EXPECT_EQ(Queued(2, "s"), 1);
    // "YH" after Delete: read here and given the mark that hides it, and its read is queued for
    // the service.
    EXPECT_EQ(State(3), "YH");
    EXPECT_EQ(Queued(3, "r"), 1);
    // Item 4 matches neither rule, keeps "NN" and queues nothing at all.
    EXPECT_EQ(State(4), "NN");
    EXPECT_EQ(Int("select count(*) from sync_pending where remote_id=4"), 0);
}

} // namespace
} // namespace tw
