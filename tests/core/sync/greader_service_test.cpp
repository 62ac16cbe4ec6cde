// The Google Reader API client against the in-repo fake service: login and its failures, the
// edit token and its renewal, paged item ids, contents and edit-tag in batches, subscription
// and folder edits, and the stop check.
#include "sync/greader_service.h"

#include "fake_greader_server.h"
#include "feeds/http_client.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>

namespace tw {
namespace {

using test::FakeGReaderItem;
using test::FakeGReaderServer;
using test::FakeGReaderSubscription;

// The fake server's auth tokens begin with this user name, which the check on the tag/list
// authorization relies on.
constexpr const char* kUser = "alice";
// The password holds '&', a space, '=' and '%', all of which form encoding must escape, so the
// login test catches any body that is not encoded and decoded exactly.
constexpr const char* kPassword = "p&ss w=rd%";

// A client with no settings object behind it, as tests have none.
THttpClientFactory PlainClients() {
    return [] { return std::make_unique<THttpClient>(); };
}

// Runs the call and returns the kind of the TSyncError it throws, copying the error text into
// `message` when one is given; exceptions of any other type pass straight through to the test.
TSyncError::Kind KindOf(const std::function<void()>& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const TSyncError& error) {
        if (message)
            *message = error.what();
        return error.GetKind();
    }
    // ADD_FAILURE records the failure without aborting, so Server is only a placeholder that lets
    // the caller's own comparison run.
    ADD_FAILURE() << "no TSyncError";
    return TSyncError::Kind::Server;
}

class GReaderServiceTest : public ::testing::Test {
protected:
    // The constructor reads server.BaseUrl(), so this relies on `server` being built before
    // `service`.
    GReaderServiceTest() : service(server.BaseUrl(), kUser, kPassword, PlainClients()) {}

    // `count` items of one subscription, ids 1…count, crawled one second apart.
    std::vector<std::int64_t> AddItems(int count, const std::string& subscriptionId) {
        std::vector<FakeGReaderItem> items;
        std::vector<std::int64_t> ids;
        for (int i = 1; i <= count; ++i) {
            // Item i is stamped 1700000000 + i, so item 43 is at 1700000043; the newer-than
            // expectations in the id paging test depend on this.
            items.push_back({.id = i,
                             .subscriptionId = subscriptionId,
                             .title = "Item " + std::to_string(i),
                             .link = "http://example.org/" + std::to_string(i),
                             .content = "<p>" + std::to_string(i) + "</p>",
                             .published = 1700000000 + i});
            ids.push_back(i);
        }
        server.AddItems(std::move(items));
        return ids;
    }

    // Members are initialized in declaration order, so `server` must stay declared above
    // `service`, whose constructor needs the running server's address.
    FakeGReaderServer server{kUser, kPassword};
    TGReaderService service;
};

TEST_F(GReaderServiceTest, LogsInAndAuthorizesEveryLaterRequest) {
    server.AddFolder("Tech");
    service.Login();
    const auto folders = service.Folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].id, "user/-/label/Tech");
    EXPECT_EQ(folders[0].title, "Tech");
    // Two requests in all: the explicit login and the tag list, so Folders did not log in a second
    // time.
    EXPECT_EQ(service.RequestCount(), 2);

    const auto logins = server.RequestsFor("accounts/ClientLogin");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "POST");
    EXPECT_EQ(logins[0].Value("Email"), kUser);
    EXPECT_EQ(logins[0].Value("Passwd"), kPassword); // encoded and decoded intact
    // The login itself carries no authorization header; only the requests after it do.
    EXPECT_TRUE(logins[0].authorization.empty());
    const auto lists = server.RequestsFor("reader/api/0/tag/list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].authorization.starts_with("GoogleLogin auth=alice/"));
    EXPECT_EQ(lists[0].Value("output"), "json");
}

// A base ending in '/' still reaches both endpoints, and Subscriptions logs in by itself before
// its own request.
TEST_F(GReaderServiceTest, AnyCallLogsInFirstAndABaseWithATrailingSlashWorks) {
    TGReaderService slashed(server.BaseUrl() + "/", kUser, kPassword, PlainClients());
    EXPECT_TRUE(slashed.Subscriptions().empty());
    EXPECT_EQ(server.RequestCount("accounts/ClientLogin"), 1);
    EXPECT_EQ(server.RequestCount("reader/api/0/subscription/list"), 1);
}

TEST_F(GReaderServiceTest, LoginFailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        FakeGReaderServer::Mode mode;
        std::string password;
        TSyncError::Kind kind;
    } cases[] = {
        {"wrong password", FakeGReaderServer::Mode::Api, "Wr0ng-Secret", TSyncError::Kind::Auth},
        {"HTML page", FakeGReaderServer::Mode::HtmlPage, kPassword, TSyncError::Kind::NotTheApi},
        {"404", FakeGReaderServer::Mode::NotFound, kPassword, TSyncError::Kind::NotTheApi},
        {"500", FakeGReaderServer::Mode::ServerError, kPassword, TSyncError::Kind::Server},
    };
    // Each case gets a new client, so no login state from an earlier case carries over.
    for (const Case& c : cases) {
        server.SetMode(c.mode);
        TGReaderService failing(server.BaseUrl(), kUser, c.password, PlainClients());
        std::string message;
        EXPECT_EQ(KindOf([&] { failing.Login(); }, &message), c.kind) << c.name;
        // Whatever went wrong, the error text must never echo the password that was sent.
        EXPECT_EQ(message.find(c.password), std::string::npos) << c.name << ": " << message;
        EXPECT_FALSE(message.empty());
    }
    server.SetMode(FakeGReaderServer::Mode::Api);
    TGReaderService wrong(server.BaseUrl(), kUser, "wrong", PlainClients());
    std::string message;
    // With a wrong password, Folders fails at its implicit login, so the tag list is never
    // requested.
    EXPECT_EQ(KindOf([&] { wrong.Folders(); }, &message), TSyncError::Kind::Auth);
    EXPECT_EQ(message, "wrong user name or password");
    EXPECT_EQ(server.RequestCount("reader/api/0/tag/list"), 0);

    // Nothing listens on an unused local port, so the connection fails and is reported as Network
    // rather than Server.
    TGReaderService unreachable("http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()),
                                kUser, kPassword, PlainClients());
    EXPECT_EQ(KindOf([&] { unreachable.Login(); }), TSyncError::Kind::Network);
}

TEST_F(GReaderServiceTest, AnAnswerThatIsNotTheApiAfterLoginIsNamed) {
    service.Login();
    server.SetMode(FakeGReaderServer::Mode::HtmlPage);
    std::string message;
    EXPECT_EQ(KindOf([&] { service.Subscriptions(); }, &message), TSyncError::Kind::NotTheApi);
    EXPECT_NE(message.find("does not serve the Google Reader API"), std::string::npos);
    EXPECT_NE(message.find(server.BaseUrl()), std::string::npos);
    server.SetMode(FakeGReaderServer::Mode::Api);
    // JSON with the right content type but the wrong shape ("tags" is a number, not a list) must
    // also count as not the API.
    server.Http().ServeText("/api/greader.php/reader/api/0/tag/list?output=json", "{\"tags\": 5}",
                            "application/json");
    // Clearing the handler leaves only the canned answer, so the fake's normal API cannot answer
    // this request instead.
    server.Http().SetHandler({}); // only the canned answer now
    EXPECT_EQ(KindOf([&] { service.Folders(); }), TSyncError::Kind::NotTheApi);
}

TEST_F(GReaderServiceTest, ARefusedReadingRequestLogsInAgainOnce) {
    service.Login();
    // The first subscription/list request fails with 401; the client logs in again and repeats it
    // once, which is why both counts come to 2.
    server.FailRequest("reader/api/0/subscription/list", 1, 401);
    EXPECT_NO_THROW(service.Subscriptions());
    EXPECT_EQ(server.RequestCount("accounts/ClientLogin"), 2);
    EXPECT_EQ(server.RequestCount("reader/api/0/subscription/list"), 2);
}

TEST_F(GReaderServiceTest, SubscriptionsWithTheirFolders) {
    server.AddSubscription({.url = "http://a.example/feed", .title = "A",
                            .htmlUrl = "http://a.example/", .folders = {"Tech"}});
    server.AddSubscription({.url = "http://b.example/rss", .title = "B"});
    const auto subscriptions = service.Subscriptions();
    ASSERT_EQ(subscriptions.size(), 2u);
    // Subscription ids take the "feed/" prefix and folders the "user/-/label/" prefix, as the fake
    // server returns them.
    EXPECT_EQ(subscriptions[0].id, "feed/http://a.example/feed");
    EXPECT_EQ(subscriptions[0].title, "A");
    EXPECT_EQ(subscriptions[0].url, "http://a.example/feed");
    EXPECT_EQ(subscriptions[0].htmlUrl, "http://a.example/");
    EXPECT_EQ(subscriptions[0].folderIds, std::vector<std::string>{"user/-/label/Tech"});
    EXPECT_TRUE(subscriptions[1].folderIds.empty());
}

TEST_F(GReaderServiceTest, ItemIdsFollowContinuationsAndFilters) {
    const std::string feed = server.AddSubscription({.url = "http://a.example/feed"});
    AddItems(45, feed);
    for (const std::int64_t id : {3, 10, 44})
        server.SetRead(id, true);
    server.SetStarred(7, true);

    std::vector<std::int64_t> all;
    std::string continuation;
    int pages = 0;
    do {
        // Each page passes back the continuation from the previous answer until it comes back
        // empty.
        const TItemIdPage page = service.ItemIds(TItemStream::All, 0, 20, continuation);
        all.insert(all.end(), page.ids.begin(), page.ids.end());
        continuation = page.continuation;
        // A guard so that a continuation that never ends fails the test instead of looping
        // forever.
        ASSERT_LT(++pages, 10);
    } while (!continuation.empty());
    // 45 ids at 20 per page come back as 20, 20 and 5, so there are three pages.
    EXPECT_EQ(pages, 3);
    std::vector<std::int64_t> expected(45);
    std::iota(expected.rbegin(), expected.rend(), 1); // newest first
    EXPECT_EQ(all, expected);
    const auto requests = server.RequestsFor("reader/api/0/stream/items/ids");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Value("s"), "user/-/state/com.google/reading-list");
    EXPECT_EQ(requests[0].Value("n"), "20");
    // The first request sends no `c` at all, rather than an empty one.
    EXPECT_TRUE(requests[0].Values("c").empty());
    EXPECT_EQ(requests[1].Value("c"), "26");

    const TItemIdPage unread = service.ItemIds(TItemStream::Unread, 0, 100, "");
    // 45 items minus the 3 marked read leave 42, which fit in one page of 100, so no continuation
    // follows.
    EXPECT_EQ(unread.ids.size(), 42u);
    EXPECT_TRUE(unread.continuation.empty());
    // The unread stream is the reading list with the read state excluded through `xt`.
    EXPECT_EQ(server.RequestsFor("reader/api/0/stream/items/ids").back().Value("xt"),
              "user/-/state/com.google/read");
    EXPECT_EQ(service.ItemIds(TItemStream::Starred, 0, 100, "").ids,
              std::vector<std::int64_t>{7});
    // Newer than: crawled at or after the time given.
    EXPECT_EQ(service.ItemIds(TItemStream::All, 1700000043, 100, "").ids,
              (std::vector<std::int64_t>{45, 44, 43}));
}

TEST_F(GReaderServiceTest, ContentsComeInBatchesAndBothIdFormsNameTheSameItem) {
    const std::string feed = server.AddSubscription(
        {.url = "http://a.example/feed", .title = "A", .folders = {"Tech"}});
    const std::vector<std::int64_t> ids = AddItems(600, feed);
    // Ids above 2^63: decimal and tag forms differ most here.
    const std::int64_t high = server.AddItem({.id = INT64_MIN + 5,
                                              .subscriptionId = feed,
                                              .title = "High",
                                              .link = "http://example.org/high",
                                              .author = "Ann",
                                              .enclosure = "http://example.org/a.mp3",
                                              .published = 1700000000,
                                              .read = true,
                                              .starred = true});
    // The high item is the only starred one, so the starred stream returns just its id.
    const TItemIdPage page = service.ItemIds(TItemStream::Starred, 0, 10, "");
    ASSERT_EQ(page.ids, std::vector<std::int64_t>{high});
    const auto highItems = service.Items(page.ids);
    ASSERT_EQ(highItems.size(), 1u);
    const TRemoteItem& item = highItems[0];
    EXPECT_EQ(item.id, high);
    EXPECT_EQ(item.subscriptionId, feed);
    EXPECT_EQ(item.title, "High");
    EXPECT_EQ(item.link, "http://example.org/high");
    EXPECT_EQ(item.author, "Ann");
    EXPECT_EQ(item.enclosure, "http://example.org/a.mp3");
    EXPECT_EQ(item.published, 1700000000);
    EXPECT_TRUE(item.read);
    EXPECT_TRUE(item.starred);
    EXPECT_EQ(item.categories, std::vector<std::string>{"user/-/label/Tech"});
    EXPECT_EQ(server.RequestsFor("reader/api/0/stream/items/contents").back().Value("i"),
              "tag:google.com,2005:reader/item/8000000000000005");

    // Clearing the log leaves only the contents requests for the 600 ordinary ids.
    server.ClearRequests();
    const auto items = service.Items(ids);
    ASSERT_EQ(items.size(), 600u);
    // Items come back in the order of the ids asked for, across all batches.
    for (size_t i = 0; i < items.size(); ++i)
        ASSERT_EQ(items[i].id, ids[i]);
    EXPECT_EQ(items[599].content, "<p>600</p>");
    const auto batches = server.RequestsFor("reader/api/0/stream/items/contents");
    // 600 ids go out as 250, 250 and 100 per request.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].Values("i").size(), 250u);
    EXPECT_EQ(batches[2].Values("i").size(), 100u);
    EXPECT_EQ(batches[0].Value("i"), "1"); // decimal, the form every service reads
    // No ids give an empty result.
    EXPECT_TRUE(service.Items({}).empty());
}

TEST_F(GReaderServiceTest, EditTagSendsBatchesInOneExactForm) {
    const std::string feed = server.AddSubscription({.url = "http://a.example/feed"});
    const std::vector<std::int64_t> ids = AddItems(300, feed);
    service.SetFlag(std::span(ids).first(2), TItemFlag::Read, true);
    const auto first = server.RequestsFor("reader/api/0/edit-tag");
    ASSERT_EQ(first.size(), 1u);
    const std::string token = first[0].Value("T");
    // The exact body: one `i` per id, the state tag percent-encoded with lowercase hex, and the
    // token last.
    EXPECT_EQ(first[0].body,
              "i=1&i=2&a=user%2f-%2fstate%2fcom.google%2fread&T=" + token);
    // The length of the token the fake issues.
    EXPECT_EQ(token.size(), 57u);
    EXPECT_TRUE(server.IsRead(1) && server.IsRead(2) && !server.IsRead(3));

    service.SetFlag(ids, TItemFlag::Starred, true);
    // 300 ids are sent as 250 and then 50, which with the earlier call makes three edit-tag
    // requests.
    EXPECT_EQ(server.RequestCount("reader/api/0/edit-tag"), 3);
    EXPECT_TRUE(server.IsStarred(1) && server.IsStarred(300));
    service.SetFlag(std::span(ids).first(1), TItemFlag::Starred, false);
    EXPECT_FALSE(server.IsStarred(1));
    EXPECT_EQ(server.RequestsFor("reader/api/0/edit-tag").back().Value("r"),
              "user/-/state/com.google/starred");
    service.SetFlag(std::span(ids).first(1), TItemFlag::Read, false);
    EXPECT_FALSE(server.IsRead(1));
    // One token serves every edit in this test; it is fetched once and reused.
    EXPECT_EQ(server.RequestCount("reader/api/0/token"), 1);
}

TEST_F(GReaderServiceTest, AnExpiredEditTokenIsFetchedAgainAndTheRequestRepeatedOnce) {
    const std::string feed = server.AddSubscription({.url = "http://a.example/feed"});
    AddItems(3, feed);
    const std::vector<std::int64_t> one{1};
    // This first edit fetches and caches the token that the server then expires.
    service.SetFlag(one, TItemFlag::Read, true);
    server.ExpireEditToken();
    const std::vector<std::int64_t> two{2};
    service.SetFlag(two, TItemFlag::Read, true);
    EXPECT_TRUE(server.IsRead(2));
    EXPECT_EQ(server.RequestCount("reader/api/0/token"), 2);
    // The edit with the stale token is refused and repeated with a new one: 1 + 2 = 3 edit-tag
    // requests and 2 token fetches.
    EXPECT_EQ(server.RequestCount("reader/api/0/edit-tag"), 3);

    // A request the service refuses with a fresh token too is tried only once more.
    server.ClearRequests();
    // The unknown feed is refused even with a new token, so after one repeat the error is reported
    // as Server.
    EXPECT_EQ(KindOf([&] { service.Unsubscribe("feed/http://nowhere.example/"); }),
              TSyncError::Kind::Server);
    EXPECT_EQ(server.RequestCount("reader/api/0/subscription/edit"), 2);
    EXPECT_EQ(server.RequestCount("reader/api/0/token"), 1);
    // With a token fetched for the request itself a refusal is not the token's fault.
    server.ClearRequests();
    // A new client fetches its token for this request, so a refusal is not blamed on the token and
    // not repeated.
    TGReaderService fresh(server.BaseUrl(), kUser, kPassword, PlainClients());
    EXPECT_EQ(KindOf([&] { fresh.Unsubscribe("feed/http://nowhere.example/"); }),
              TSyncError::Kind::Server);
    EXPECT_EQ(server.RequestCount("reader/api/0/subscription/edit"), 1);
}

TEST_F(GReaderServiceTest, AFailureMidPushStopsThereAndIsReported) {
    const std::string feed = server.AddSubscription({.url = "http://a.example/feed"});
    const std::vector<std::int64_t> ids = AddItems(600, feed);
    // Only the second edit-tag request fails, with 503; the first one succeeds.
    server.FailRequest("reader/api/0/edit-tag", 2, 503);
    std::string message;
    EXPECT_EQ(KindOf([&] { service.SetFlag(ids, TItemFlag::Read, true); }, &message),
              TSyncError::Kind::Server);
    EXPECT_NE(message.find("503"), std::string::npos);
    // The first batch (newest 250 ids in the list order given) went through, nothing after.
    EXPECT_TRUE(server.IsRead(ids[0]) && server.IsRead(ids[249]));
    EXPECT_FALSE(server.IsRead(ids[250]) || server.IsRead(ids[599]));
    // After the failed second batch, no third request is sent.
    EXPECT_EQ(server.RequestCount("reader/api/0/edit-tag"), 2);
}

TEST_F(GReaderServiceTest, SubscriptionAndFolderEdits) {
    // The same edits run against a server that names feeds by their URL and one that numbers them.
    for (const auto feedIds : {FakeGReaderServer::FeedIds::Url, FakeGReaderServer::FeedIds::Number}) {
        FakeGReaderServer edits(kUser, kPassword, "/", feedIds);
        edits.AddFolder("Tech");
        edits.AddFolder("News");
        TGReaderService client(edits.BaseUrl(), kUser, kPassword, PlainClients());

        // The query's '&' and '=' must survive form encoding inside the subscription request.
        const std::string id = client.Subscribe("http://a.example/feed?x=1&y=2", "Mine",
                                                client.FolderIdFor("Tech"));
        auto subscriptions = edits.Subscriptions();
        ASSERT_EQ(subscriptions.size(), 1u);
        EXPECT_EQ(subscriptions[0].id, id);
        EXPECT_EQ(subscriptions[0].url, "http://a.example/feed?x=1&y=2");
        EXPECT_EQ(subscriptions[0].title, "Mine");
        EXPECT_EQ(subscriptions[0].folders, std::vector<std::string>{"Tech"});
        if (feedIds == FakeGReaderServer::FeedIds::Number) {
            // With numbered feeds the id is "feed/1", so the client must take the id from the
            // server's answer rather than build it from the URL.
            EXPECT_EQ(id, "feed/1");
        }

        client.RenameSubscription(id, "Renamed & more");
        client.MoveSubscription(id, client.FolderIdFor("Tech"), client.FolderIdFor("News"));
        subscriptions = edits.Subscriptions();
        EXPECT_EQ(subscriptions[0].title, "Renamed & more");
        EXPECT_EQ(subscriptions[0].folders, std::vector<std::string>{"News"});
        // An empty target only removes the subscription from News, so the request carries an `r`
        // and no `a`.
        client.MoveSubscription(id, client.FolderIdFor("News"), "");
        EXPECT_TRUE(edits.Subscriptions()[0].folders.empty());
        const auto move = edits.RequestsFor("reader/api/0/subscription/edit").back();
        EXPECT_EQ(move.Value("ac"), "edit");
        EXPECT_EQ(move.Value("r"), "user/-/label/News");
        EXPECT_TRUE(move.Values("a").empty());

        // Renaming a folder also changes its id, since the id is built from the title.
        client.RenameFolder(client.FolderIdFor("Tech"), "Science");
        EXPECT_EQ(edits.Folders(), (std::vector<std::string>{"News", "Science"}));
        client.DeleteFolder(client.FolderIdFor("News"));
        EXPECT_EQ(edits.Folders(), std::vector<std::string>{"Science"});
        const auto folders = client.Folders();
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].id, "user/-/label/Science");

        client.Unsubscribe(id);
        EXPECT_TRUE(edits.Subscriptions().empty());
        // An address the server cannot use is rejected with a Server error.
        EXPECT_EQ(KindOf([&] { client.Subscribe("not an address", "", ""); }),
                  TSyncError::Kind::Server);
    }
}

TEST_F(GReaderServiceTest, AStopEndsTheCallWithoutAnotherRequest) {
    // A stop check that is already true ends the call before any request goes out, on either side.
    service.SetStopCheck([] { return true; });
    EXPECT_EQ(KindOf([&] { service.Subscriptions(); }), TSyncError::Kind::Stopped);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_EQ(service.RequestCount(), 0);
}

// The login resource sends its response but never finishes it, so only the stop check can end the
// call.
TEST(GReaderService, AStopAbandonsARunningTransfer) {
    test::TestHttpServer server;
    test::TestHttpResource hanging;
    hanging.body = std::string(4096, 'x');
    hanging.contentType = "text/plain";
    hanging.hang = true;
    server.Serve("/accounts/ClientLogin", hanging);
    TGReaderService service(server.Url("/"), kUser, kPassword, PlainClients());
    const auto start = std::chrono::steady_clock::now();
    // The check turns true once 300 ms have passed since it was installed.
    service.SetStopCheck([start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    });
    EXPECT_EQ(KindOf([&] { service.Login(); }), TSyncError::Kind::Stopped);
    // The one request was started; the stop ended it while the transfer was still running.
    EXPECT_EQ(service.RequestCount(), 1);
    // The held response is released so it does not stay blocked after the test.
    server.ReleaseHanging();
}

} // namespace
} // namespace tw
