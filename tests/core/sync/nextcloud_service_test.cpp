// The Nextcloud News client and the sync run against the in-repo fake service: the first sync
// in pages, later syncs by lastModified, marks going out with the multiple-item calls, the
// account's edits, and the failures people see (a wrong password, maintenance mode, an
// address without the API), with queued changes kept through them.
#include "sync/nextcloud_service.h"

#include "fake_nextcloud_server.h"
#include "feeds/http_client.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/account_edits.h"
#include "sync/account_sync.h"
#include "sync/sync_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace tw {
namespace {

using test::FakeNextcloudServer;

// Each call of the factory makes a fresh THttpClient with its default settings; the service is
// handed the factory, not a single client.
THttpClientFactory PlainClients() {
    return [] { return std::make_unique<THttpClient>(); };
}

class NextcloudSync : public ::testing::Test {
protected:
    // Passwords go to an in-memory secret store only. The server gets folder Tech with Alpha in
    // it, Beta at the top level, and five items: 1 to 3 in Alpha, 4 and 5 in Beta, pubDate rising
    // with the number, item 2 read, item 4 starred.
    void SetUp() override {
        SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-nc-XXXXXX").string();
        // mkdtemp fills in the trailing X's inside the buffer, so afterwards pattern holds the
        // created folder; a null result means no folder, and the assertion ends SetUp there.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        // The tests read and change rows through db_, a clone of the module's database handle.
        db_ = dm_->DB().Clone();
        tech_ = server_.AddFolder("Tech");
        alpha_ = server_.AddFeed({.url = "https://a.example/feed", .title = "Alpha",
                                  .link = "https://a.example/", .folderId = tech_});
        beta_ = server_.AddFeed({.url = "https://b.example/feed", .title = "Beta"});
        for (int i = 1; i <= 5; ++i)
            server_.AddItem({.feedId = i <= 3 ? alpha_ : beta_,
                             .title = "Item " + std::to_string(i),
                             .url = "https://a.example/" + std::to_string(i),
                             .body = "<p>" + std::to_string(i) + "</p>",
                             .pubDate = 1700000000 + i,
                             .unread = i != 2,
                             .starred = i == 4});
        // The service factory builds a client from whatever password it is handed and captures
        // this, so it relies on server_ living as long as the fixture; only the resulting account
        // (its ID above all) is kept.
        account_ = AddAccount(*dm_, *db_,
                              {.kind = "nextcloud", .url = server_.BaseUrl(), .user = "alice",
                               .password = "secret", .title = ""},
                              [this](const TAccount&, const std::string& password) {
                                  return std::make_unique<TNextcloudService>(
                                      server_.BaseUrl(), "alice", password, PlainClients());
                              })
                       .account;
    }
    // The clone is released before the module it came from; the error_code overload keeps a failed
    // removal of the home folder from throwing.
    void TearDown() override {
        db_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Every call builds a new service with the given password and reloads the account from the
    // database, so state saved by the previous sync, such as NewestItem, is used. Pages of two ids
    // make five items take three pages.
    TSyncReport Sync(const std::string& password = "secret") {
        TNextcloudService service(server_.BaseUrl(), "alice", password, PlainClients());
        const TAccount account = *FindAccount(*db_, account_.ID);
        return SyncAccount(*dm_, *db_, account, service, {}, {.idsPerPage = 2});
    }
    // Returns -1 when the query yields no value, which every helper below relies on for missing
    // rows.
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        return db_->SQLValueInt(sql, args, -1);
    }
    // Maps a remote item id to its local New_id through account_item; an item never received gives
    // -1, and then LocalRead and LocalStarred find no row and report false.
    std::int64_t NewsOf(std::int64_t remoteId) {
        return Int("select New_id from account_item where remote_id=?", {remoteId});
    }
    bool LocalRead(std::int64_t remoteId) {
        return Int("select ifread='Y' from News where New_id=?", {NewsOf(remoteId)}) == 1;
    }
    // Starred is the presence of a row in the starred table, not a column of News.
    bool LocalStarred(std::int64_t remoteId) {
        return Int("select count(*) from starred where New_id=?", {NewsOf(remoteId)}) == 1;
    }
    // Writes ifread directly, as a user's mark would; the tests then expect each such change
    // queued in sync_pending.
    void MarkLocal(std::int64_t remoteId, bool read) {
        db_->SQLExec("update News set ifread=? where New_id=?",
                     {SQLChar(read ? 'Y' : 'N'), NewsOf(remoteId)});
    }

    // Declared first, so it is built before and destroyed after the database members.
    FakeNextcloudServer server_;
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TliteDB> db_;
    TAccount account_;
    std::int64_t tech_ = 0;
    std::int64_t alpha_ = 0;
    std::int64_t beta_ = 0;
};

TEST_F(NextcloudSync, FirstSyncReadsPagesAndLaterSyncsOnlyWhatChanged) {
    server_.ClearRequests();
    const TSyncReport first = Sync();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.received, 5);
    // Pages of two, each below the lowest id of the one before.
    std::vector<std::string> offsets;
    // Only the full listings that include read items are counted, which are the pages of the first
    // sync.
    for (const auto& request : server_.Requests())
        if (request.endpoint == "items" && request.Query("getRead") == "true" &&
            request.Query("type") == "3")
            offsets.push_back(request.Query("offset"));
    // With ids 1 to 5 in pages of two: offset 0 gives 5 and 4, offset 4 gives 3 and 2, offset 2
    // gives 1.
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "4", "2"}));
    // The folder, Alpha in it, Beta at the top, marks as the service has them.
    const std::int64_t folder =
        Int("select Group_id from account_folder where remote_id=?", {std::to_string(tech_)});
    // Alpha's local channel must sit in the local group mapped to the remote folder Tech.
    EXPECT_EQ(Int("select c.Group_id from Channel c join account_channel a on "
                  "a.Channel_id=c.Channel_id where a.remote_id=?",
                  {std::to_string(alpha_)}),
              folder);
    EXPECT_FALSE(LocalRead(1));
    EXPECT_TRUE(LocalRead(2));
    EXPECT_TRUE(LocalStarred(4));
    EXPECT_EQ(db_->SQLValue("select link from News where New_id=?", {NewsOf(3)}, ""),
              "https://a.example/3");

    // Another reader marks item 1 read; a new item arrives.
    server_.SetUnread(1, false);
    // The new item has no pubDate, body or marks given, so only its arrival is checked.
    server_.AddItem({.feedId = beta_, .title = "Six", .url = "https://b.example/6"});
    server_.ClearRequests();
    // Taken before the second sync, because that sync must ask for changes since the value the
    // first sync stored.
    const std::int64_t mark = FindAccount(*db_, account_.ID)->NewestItem;
    const TSyncReport second = Sync();
    ASSERT_TRUE(second.ok) << second.error;
    // Only item Six counts as received; item 1's changed mark arrives through the updated list and
    // still reaches its local row.
    EXPECT_EQ(second.received, 1);
    EXPECT_TRUE(LocalRead(1));
    EXPECT_EQ(server_.RequestCount("GET", "items/updated"), 1);
    for (const auto& request : server_.Requests()) {
        if (request.endpoint == "items/updated") {
            EXPECT_EQ(request.Query("lastModified"), std::to_string(mark));
        } else if (request.endpoint == "items" && request.Query("type") == "3") {
            EXPECT_EQ(request.Query("getRead"), "false") << "the whole list read again";
        }
    }
}

TEST_F(NextcloudSync, MarksGoOutTogetherAndSurviveMaintenance) {
    ASSERT_TRUE(Sync().ok);
    MarkLocal(1, true);
    MarkLocal(3, true);
    MarkLocal(2, false);
    // Together with the three read marks above, this starring of item 5 and the unstarring of item
    // 4 make five queued changes.
    db_->SQLExec("insert into starred(New_id,starred_time) values(?,0)", {NewsOf(5)});
    db_->SQLExec("delete from starred where New_id=?", {NewsOf(4)});

    // A sync during maintenance fails with a message naming it, and all five queued changes stay
    // in sync_pending.
    server_.SetMaintenance(true);
    const TSyncReport failed = Sync();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("maintenance mode"), std::string::npos) << failed.error;
    EXPECT_EQ(Int("select count(*) from sync_pending"), 5);

    server_.SetMaintenance(false);
    server_.ClearRequests();
    const TSyncReport sent = Sync();
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(sent.sent, 5);
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
    // One multiple-item call per kind of mark, so the two read marks go together in one body.
    EXPECT_EQ(server_.RequestCount("POST", "items/read/multiple"), 1);
    EXPECT_EQ(server_.RequestCount("POST", "items/unread/multiple"), 1);
    EXPECT_EQ(server_.RequestCount("POST", "items/star/multiple"), 1);
    EXPECT_EQ(server_.RequestCount("POST", "items/unstar/multiple"), 1);
    for (const auto& request : server_.Requests()) {
        if (request.endpoint == "items/read/multiple") {
            EXPECT_EQ(request.body, R"({"itemIds":[1,3]})");
        }
    }
    // The server's own state confirms that each of the five marks arrived.
    EXPECT_FALSE(server_.Item(1)->unread);
    EXPECT_FALSE(server_.Item(3)->unread);
    EXPECT_TRUE(server_.Item(2)->unread);
    EXPECT_TRUE(server_.Item(5)->starred);
    EXPECT_FALSE(server_.Item(4)->starred);
    // The marks stay as made here after the service's lists came back.
    EXPECT_TRUE(LocalRead(1));
    EXPECT_FALSE(LocalRead(2));
}

// Inputs of lengths 0 to 3 give two, one and no '=' of padding; the last input has a colon, a
// space and non-ASCII bytes, as a user:password pair can.
TEST(NextcloudBasicAuthentication, Base64OfEveryLengthAndByte) {
    EXPECT_EQ(Base64Text(""), "");
    EXPECT_EQ(Base64Text("a"), "YQ==");
    EXPECT_EQ(Base64Text("ab"), "YWI=");
    EXPECT_EQ(Base64Text("abc"), "YWJj");
    EXPECT_EQ(Base64Text("alice:p\xc3\xa4ss w\xff"), "YWxpY2U6cMOkc3Mgd/8=");
}

// The message names the cause and never repeats the password that was used.
TEST_F(NextcloudSync, FailuresSayWhatWentWrong) {
    const TSyncReport wrong = Sync("not-the-password");
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("wrong user name or password"), std::string::npos) << wrong.error;
    EXPECT_EQ(wrong.error.find("not-the-password"), std::string::npos);

    // An address below which no News app answers.
    TNextcloudService elsewhere(server_.BaseUrl() + "/nothing-here", "alice", "secret",
                                PlainClients());
    // Login must throw a TSyncError of kind NotTheApi for an address where no News API answers;
    // returning normally is a failure.
    try {
        elsewhere.Login();
        ADD_FAILURE() << "no error";
    } catch (const TSyncError& error) {
        EXPECT_EQ(error.GetKind(), TSyncError::Kind::NotTheApi);
        EXPECT_NE(std::string(error.what()).find("Nextcloud News API"), std::string::npos);
    }
}

TEST_F(NextcloudSync, EditsReachTheService) {
    ASSERT_TRUE(Sync().ok);
    TNextcloudService service(server_.BaseUrl(), "alice", "secret", PlainClients());
    // Folder 0 with a newFolder name makes the service create that folder and subscribe the feed
    // into it: the server then has two folders and three feeds, the new ones last.
    const TAccountSubscribeResult added = SubscribeInAccount(
        *dm_, *db_, service, account_,
        {.url = "https://c.example/feed", .title = "Gamma", .folder = 0, .newFolder = "News"});
    const auto folders = server_.Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1].second, "News");
    auto feeds = server_.Feeds();
    ASSERT_EQ(feeds.size(), 3u);
    EXPECT_EQ(feeds[2].title, "Gamma");
    EXPECT_EQ(feeds[2].folderId, folders[1].first);

    // Moving the channel to the account itself leaves the feed at the top level, folderId 0 on the
    // server.
    MoveAccountChannel(*db_, service, added.channel, account_.ID);
    RenameAccountChannel(*db_, service, added.channel, "Gamma Ray");
    feeds = server_.Feeds();
    EXPECT_EQ(feeds[2].folderId, 0);
    EXPECT_EQ(feeds[2].title, "Gamma Ray");

    RenameAccountFolder(*db_, service, added.folder, "Headlines");
    EXPECT_EQ(server_.Folders()[1].second, "Headlines");
    // After both deletions the server is back to the two feeds and one folder from SetUp.
    DeleteAccountChannel(*db_, service, added.channel);
    DeleteAccountFolder(*db_, service, added.folder);
    EXPECT_EQ(server_.Feeds().size(), 2u);
    EXPECT_EQ(server_.Folders().size(), 1u);

    // Subscribing to a feed the account has gives its channel, not a second one.
    const std::int64_t channels = Int("select count(*) from account_channel");
    // An empty title and no folder: the known URL must resolve to Alpha's existing channel.
    SubscribeInAccount(*dm_, *db_, service, account_,
                       {.url = "https://a.example/feed", .title = "", .folder = 0, .newFolder = ""});
    EXPECT_EQ(Int("select count(*) from account_channel"), channels);

    const TSyncReport after = Sync();
    ASSERT_TRUE(after.ok) << after.error;
    // The edits were already mirrored locally, so the next sync finds no change to the tree.
    EXPECT_FALSE(after.treeChanged);
}

} // namespace
} // namespace tw
