// A small Google Reader API service for tests and benchmarks, on TestHttpServer (127.0.0.1).
// One user; folders (labels), subscriptions and items held in memory behind one lock, items
// indexed by id so tens of thousands stay quick.
//
// It answers, under BaseUrl() (".../api/greader.php" by default, as FreshRSS does):
//   POST accounts/ClientLogin (Email, Passwd)     SID=/LSID=/Auth= text, 401 when wrong
//   GET  reader/api/0/token                        the edit token as text
//   GET  reader/api/0/subscription/list?output=json
//   GET  reader/api/0/tag/list?output=json         starred state and folders ("type":"folder")
//   GET  reader/api/0/stream/items/ids             s = reading-list, starred, read or feed/…;
//        xt = read or starred excluded; ot = crawled at or after; n (default 20, at most
//        10000); c = the continuation of the previous page (the last id it held). Newest
//        (highest id) first; ids in decimal, signed.
//   POST reader/api/0/stream/items/contents        i = ids in decimal or tag form
//   POST reader/api/0/edit-tag                     i…, a= / r= read or starred
//   POST reader/api/0/subscription/quickadd        quickadd = feed address
//   POST reader/api/0/subscription/edit            ac = subscribe | edit | unsubscribe, s, t,
//        a / r labels (a moves the subscription into that one folder, r takes it out)
//   POST reader/api/0/rename-tag (s, dest), disable-tag (s)
// Every reader/api/0 request needs "Authorization: GoogleLogin auth=<Auth>" (401 otherwise)
// and every POST the current edit token as T (401 with "X-Reader-Google-Bad-Token: true"
// otherwise). Writes answer "OK"; requests it cannot serve answer 400. As FreshRSS does, the
// token, the item id lists and "OK" come as text/html.
//
//   tw::test::FakeGReaderServer server("alice", "secret");
//   server.AddSubscription({.url = "http://example.org/feed.xml", .title = "Example"});
//   tw::TGReaderService service(server.BaseUrl(), "alice", "secret");
#pragma once

#include "test_http_server.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw::test {

struct FakeGReaderSubscription {
    std::string url{}; // the feed's address
    std::string title{};
    std::string htmlUrl{};
    std::vector<std::string> folders{}; // folder titles ("Tech"), not label ids
    std::string id{}; // filled in by the server: "feed/<url>" or "feed/<number>"
};

struct FakeGReaderItem {
    std::int64_t id = 0;        // 0: the server gives the next free one
    std::string subscriptionId{}; // as AddSubscription returned it
    std::string title{};
    std::string link{};
    std::string author{};
    std::string content{};
    std::string enclosure{};      // an address, empty for none
    std::int64_t published = 0; // seconds since 1970
    std::int64_t crawled = 0;   // seconds since 1970; 0: the same as published
    bool read = false;
    bool starred = false;
};

// One request as the server saw it, with its query and form decoded.
struct FakeGReaderRequest {
    std::string method;
    std::string endpoint; // the path after the base: "accounts/ClientLogin", "reader/api/0/edit-tag"
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> form; // a POST body, decoded
    std::string body;                                      // the POST body as sent
    std::string authorization;                             // the Authorization header

    // Every value of a query or form field, in order.
    std::vector<std::string> Values(std::string_view name) const;
    std::string Value(std::string_view name) const; // the first one, empty when none
};

class FakeGReaderServer {
public:
    enum class Mode {
        Api,         // serves the API
        HtmlPage,    // every request gets a 200 HTML login page
        NotFound,    // every request gets 404
        ServerError, // every request gets 500
    };
    enum class FeedIds {
        Url,    // "feed/<address>", as Google Reader named them
        Number, // "feed/<n>", as FreshRSS and Miniflux do
    };

    explicit FakeGReaderServer(std::string user = "alice", std::string password = "secret",
                               std::string basePath = "/api/greader.php",
                               FeedIds feedIds = FeedIds::Url);
    ~FakeGReaderServer();
    FakeGReaderServer(const FakeGReaderServer&) = delete;
    FakeGReaderServer& operator=(const FakeGReaderServer&) = delete;

    // "http://127.0.0.1:<port>" + the base path, without a trailing "/".
    std::string BaseUrl() const;
    TestHttpServer& Http() { return http_; }

    // Content. Folders come into being also when a subscription names one.
    void AddFolder(const std::string& title);
    // Returns the subscription's id.
    std::string AddSubscription(FakeGReaderSubscription subscription);
    std::vector<std::string> AddSubscriptions(std::vector<FakeGReaderSubscription> subscriptions);
    // Returns the item's id.
    std::int64_t AddItem(FakeGReaderItem item);
    void AddItems(std::vector<FakeGReaderItem> items);

    // Reading back.
    std::optional<FakeGReaderItem> Item(std::int64_t id) const;
    bool IsRead(std::int64_t id) const;    // false for an unknown id
    bool IsStarred(std::int64_t id) const; // false for an unknown id
    void SetRead(std::int64_t id, bool read);
    void SetStarred(std::int64_t id, bool starred);
    std::vector<FakeGReaderSubscription> Subscriptions() const; // in the order added
    std::vector<std::string> Folders() const;                   // titles, sorted
    size_t ItemCount() const;

    // Behaviour.
    void SetMode(Mode mode);
    // The edit token handed out so far stops working; the next token request gets a new one.
    void ExpireEditToken();
    // The `nth` request from now on to `endpoint` (1 for the next one) answers `status`
    // instead of being served.
    void FailRequest(const std::string& endpoint, int nth, int status = 500);

    // What was asked.
    std::vector<FakeGReaderRequest> Requests() const;
    std::vector<FakeGReaderRequest> RequestsFor(std::string_view endpoint) const;
    int RequestCount(std::string_view endpoint) const;
    int RequestCount() const;
    void ClearRequests();

private:
    std::optional<TestHttpResource> Handle(const TestHttpRequest& request);
    TestHttpResource Serve(const FakeGReaderRequest& request);
    TestHttpResource ServeItemIds(const FakeGReaderRequest& request);
    TestHttpResource ServeContents(const FakeGReaderRequest& request);
    TestHttpResource ServeEditTag(const FakeGReaderRequest& request);
    TestHttpResource ServeSubscriptionEdit(const FakeGReaderRequest& request);
    TestHttpResource ServeQuickAdd(const FakeGReaderRequest& request);
    std::string AddSubscriptionLocked(FakeGReaderSubscription subscription);
    std::int64_t AddItemLocked(FakeGReaderItem item);
    std::string CurrentToken() const;

    const std::string user_;
    const std::string password_;
    std::string basePath_; // without a trailing "/"
    const FeedIds feedIds_;
    std::string auth_; // the Auth value ClientLogin hands out

    mutable std::mutex lock_;
    Mode mode_ = Mode::Api;
    int tokenGeneration_ = 1;
    std::set<std::string> folders_;
    std::vector<std::string> subscriptionOrder_; // ids in the order added
    std::unordered_map<std::string, FakeGReaderSubscription> subscriptions_;
    std::map<std::int64_t, FakeGReaderItem> items_;
    std::int64_t nextItemId_ = 1;
    int nextFeedNumber_ = 1;
    std::map<std::string, std::pair<int, int>> failures_; // endpoint -> (requests to go, status)
    std::vector<FakeGReaderRequest> requests_;

    TestHttpServer http_; // last: stopped first, while the rest still exists
};

} // namespace tw::test
