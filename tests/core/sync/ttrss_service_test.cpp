// The Tiny Tiny RSS client's listing of new items against a small stand-in for the API (the
// real installation is tested in tests/cli): pages of 200 read with skip from since_id on,
// handed out in rising order of ids with their contents kept for Items, and the unread list
// read page by page through its continuation.
#include "sync/ttrss_service.h"

#include "feeds/http_client.h"
#include "test_http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace tw {
namespace {

using Json = nlohmann::json;

// Articles 1…count, newest (highest id) first as the installation lists them; odd ones unread.
class HeadlinesStandIn {
public:
    // Each request body is parsed with exceptions turned off before Answer sees it.
    explicit HeadlinesStandIn(int count) : count_(count) {
        http_.SetHandler([this](const test::TestHttpRequest& request) {
            return Answer(Json::parse(request.body, nullptr, false));
        });
    }
    std::string Url() const { return http_.Url("/tt-rss/"); }
    // Copies under the lock, since the handler records requests on the server's side while the
    // test reads them.
    std::vector<Json> Headlines() const {
        std::lock_guard guard(lock_);
        return headlines_;
    }

private:
    // login hands out session s1 and getApiLevel answers 15; getHeadlines records the request and
    // lists articles; any other op gets a status 1 UNKNOWN_METHOD envelope.
    std::optional<test::TestHttpResource> Answer(const Json& request) {
        test::TestHttpResource resource;
        resource.contentType = "text/json";
        const std::string op = request.value("op", "");
        Json content;
        if (op == "login") {
            content = {{"session_id", "s1"}, {"api_level", 15}};
        } else if (op == "getApiLevel") {
            content = {{"level", 15}};
        } else if (op == "getHeadlines") {
            {
                std::lock_guard guard(lock_);
                headlines_.push_back(request);
            }
            // These fields are read as strings and converted with stoi, with defaults when the
            // field is absent.
            const int since = std::stoi(request.value("since_id", "0"));
            const int skip = std::stoi(request.value("skip", "0"));
            const int limit = std::stoi(request.value("limit", "200"));
            const bool unreadOnly = request.value("view_mode", "") == "unread";
            content = Json::array();
            int skipped = 0;
            // Walks down from the highest id to just above since_id until limit entries are
            // listed; in the unread view even ids are passed over before skip is counted. With
            // 450, since 20 and limit 200: skip 0 gives 450 to 251, skip 200 gives 250 to 51, and
            // skip 400 gives 50 to 21.
            for (int id = count_; id > since && static_cast<int>(content.size()) < limit; --id) {
                if (unreadOnly && id % 2 == 0)
                    continue;
                if (skipped++ < skip)
                    continue;
                Json headline = {{"id", id}, {"feed_id", "3"}, {"title", "A" + std::to_string(id)},
                                 {"unread", id % 2 == 1}, {"marked", false}, {"updated", 1700000000 + id}};
                // Content is added only when show_content is "true".
                if (request.value("show_content", "") == "true")
                    headline["content"] = "<p>" + std::to_string(id) + "</p>";
                content.push_back(headline);
            }
        } else {
            resource.body = R"({"seq":0,"status":1,"content":{"error":"UNKNOWN_METHOD"}})";
            return resource;
        }
        resource.body = Json{{"seq", 0}, {"status", 0}, {"content", content}}.dump();
        return resource;
    }

    int count_;
    // Guards headlines_; mutable so that the const Headlines can lock it.
    mutable std::mutex lock_;
    std::vector<Json> headlines_;
    test::TestHttpServer http_;
};

TEST(TtrssService, NewItemsFromSinceIdInPagesAndRisingOrder) {
    HeadlinesStandIn standIn(450);
    TTtrssService service(standIn.Url(), "alice", "secret",
                          [] { return std::make_unique<THttpClient>(); });
    // since_id becomes 20, so the listing holds ids 21 to 450, 430 in all, with no continuation
    // since the limit of 10000 covers them.
    service.SetNewestKnownItem(20);
    const TItemIdPage page = service.ItemIds(TItemStream::All, 0, 10000, "");
    EXPECT_TRUE(page.continuation.empty());
    ASSERT_EQ(page.ids.size(), 430u);
    EXPECT_EQ(page.ids.front(), 21);
    EXPECT_TRUE(std::is_sorted(page.ids.begin(), page.ids.end()));
    std::vector<std::string> skips;
    for (const Json& request : standIn.Headlines()) {
        EXPECT_EQ(request.value("since_id", ""), "20");
        EXPECT_EQ(request.value("sid", ""), "s1");
        skips.push_back(request.value("skip", ""));
    }
    // The third page lists only 30 articles, fewer than 200, and no fourth request follows.
    EXPECT_EQ(skips, (std::vector<std::string>{"0", "200", "400"}));

    // The contents came with the listing: no further request for them.
    const int before = service.RequestCount();
    // Items come back in the order asked for, so items[1] is article 450; article 21 is odd and
    // therefore unread.
    const std::vector<std::int64_t> wanted = {21, 450};
    const std::vector<TRemoteItem> items = service.Items(wanted);
    EXPECT_EQ(service.RequestCount(), before);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].content, "<p>450</p>");
    EXPECT_EQ(items[1].subscriptionId, "3");
    EXPECT_FALSE(items[0].read);
}

TEST(TtrssService, UnreadListPageByPage) {
    HeadlinesStandIn standIn(450);
    TTtrssService service(standIn.Url() + "api/", "alice", "secret",
                          [] { return std::make_unique<THttpClient>(); });
    // Bounded at ten pages; an empty continuation ends the loop, and the odd ids 1 to 449 give 225
    // unread articles.
    std::vector<std::int64_t> unread;
    std::string continuation;
    for (int page = 0; page < 10; ++page) {
        const TItemIdPage ids = service.ItemIds(TItemStream::Unread, 0, 10000, continuation);
        unread.insert(unread.end(), ids.ids.begin(), ids.ids.end());
        if (ids.continuation.empty())
            break;
        continuation = ids.continuation;
    }
    EXPECT_EQ(unread.size(), 225u);
    // The unread listing must not ask for contents.
    for (const Json& request : standIn.Headlines())
        EXPECT_EQ(request.value("show_content", ""), "false");
}

} // namespace
} // namespace tw
