// A small Nextcloud News service (API v1-3) for tests, on TestHttpServer (127.0.0.1). One
// user with Basic authentication; folders, feeds and items in memory behind one lock.
//
// It answers, under BaseUrl() + "/index.php/apps/news/api/v1-3/":
//   GET    folders                       {"folders":[{"id","name"}]}
//   POST   folders {"name"}              the new folder as a list of one; 409 when the name
//                                        is taken, 422 when it is empty
//   PUT    folders/{id} {"name"}         409 taken, 422 empty, 404 unknown
//   DELETE folders/{id}                  with its feeds and their items, as Nextcloud does
//   GET    feeds                         {"feeds":[{"id","url","title","link","folderId",
//                                        "unreadCount",…}],"starredCount","newestItemId"}
//   POST   feeds {"url","folderId"}      the new feed as a list of one; 409 when subscribed
//   DELETE feeds/{id}; PUT feeds/{id}/move {"folderId"}; PUT feeds/{id}/rename {"feedTitle"}
//   GET    items?type=&id=&getRead=&batchSize=&offset=&oldestFirst=
//          type 0 one feed, 1 one folder, 2 starred, 3 all; newest (highest id) first; offset
//          above 0: only ids below it; batchSize -1: no limit
//   GET    items/updated?lastModified=&type=&id=   items changed at or after the time
//   POST   items/{read,unread,star,unstar}/multiple {"itemIds":[…]}
// Every change of an item's marks sets its lastModified to the server's clock (SetClock;
// the real clock by default). A request without the right "Authorization: Basic" gets 401;
// in maintenance mode every request gets Nextcloud's 503 page.
#pragma once

#include "test_http_server.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::test {

struct FakeNextcloudFeed {
    std::int64_t id = 0; // filled in by the server
    std::string url{};
    std::string title{};
    std::string link{};
    std::int64_t folderId = 0; // 0: the top level
};

struct FakeNextcloudItem {
    std::int64_t id = 0; // 0: the next free one
    std::int64_t feedId = 0;
    std::string title{};
    std::string url{};
    std::string author{};
    std::string body{};
    std::int64_t pubDate = 0;
    std::int64_t lastModified = 0; // 0: the server's clock when added
    bool unread = true;
    bool starred = false;
};

struct FakeNextcloudRequest {
    std::string method;
    std::string endpoint; // after the API's base, without the query: "items/read/multiple"
    std::vector<std::pair<std::string, std::string>> query;
    std::string body;
    std::string Query(std::string_view name) const; // empty when absent
};

class FakeNextcloudServer {
public:
    explicit FakeNextcloudServer(std::string user = "alice", std::string password = "secret");
    ~FakeNextcloudServer();
    FakeNextcloudServer(const FakeNextcloudServer&) = delete;
    FakeNextcloudServer& operator=(const FakeNextcloudServer&) = delete;

    // "http://127.0.0.1:<port>": the Nextcloud's address as a user types it.
    std::string BaseUrl() const;

    std::int64_t AddFolder(const std::string& name);
    std::int64_t AddFeed(FakeNextcloudFeed feed);
    std::int64_t AddItem(FakeNextcloudItem item);

    std::optional<FakeNextcloudItem> Item(std::int64_t id) const;
    void SetUnread(std::int64_t id, bool unread); // stamps lastModified with the clock
    std::vector<FakeNextcloudFeed> Feeds() const;
    std::vector<std::pair<std::int64_t, std::string>> Folders() const;

    void SetClock(std::int64_t seconds); // 0: the real clock
    void SetMaintenance(bool on);

    std::vector<FakeNextcloudRequest> Requests() const;
    int RequestCount(std::string_view method, std::string_view endpoint) const;
    void ClearRequests();

private:
    std::optional<TestHttpResource> Handle(const TestHttpRequest& request);
    TestHttpResource Serve(const FakeNextcloudRequest& request);
    TestHttpResource ServeItems(const FakeNextcloudRequest& request, bool updated);
    std::int64_t NowLocked() const;

    const std::string user_;
    const std::string password_;
    mutable std::mutex lock_;
    bool maintenance_ = false;
    std::int64_t clock_ = 0;
    std::map<std::int64_t, std::string> folders_;
    std::map<std::int64_t, FakeNextcloudFeed> feeds_;
    std::map<std::int64_t, FakeNextcloudItem> items_;
    std::int64_t nextId_ = 1; // folders, feeds and items share one sequence here
    std::int64_t nextItemId_ = 1;
    std::vector<FakeNextcloudRequest> requests_;

    TestHttpServer http_; // last: stopped first, while the rest still exists
};

} // namespace tw::test
