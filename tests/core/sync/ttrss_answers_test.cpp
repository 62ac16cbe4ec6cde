// Reading Tiny Tiny RSS answers: the envelope and its error codes, the special categories and
// virtual feeds left out, headline fields in the spellings PHP hands through (ids as text,
// "t"/"f"), the subscribe codes, and answers of the wrong shape refused as NotTheApi.
#include "sync/ttrss_answers.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Wraps raw JSON text as the content of a success envelope with seq 0 and status 0.
std::string Ok(const std::string& content) {
    return R"({"seq":0,"status":0,"content":)" + content + "}";
}

// Status 0 gives an empty code, status 1 gives the content's error, and status 1 without content
// gives "UNKNOWN"; the API level is also read from text such as "14".
TEST(TtrssAnswers, EnvelopeAndErrorCodes) {
    EXPECT_EQ(TtrssErrorCode(Ok("[]")), "");
    EXPECT_EQ(TtrssErrorCode(R"({"seq":0,"status":1,"content":{"error":"API_DISABLED"}})"),
              "API_DISABLED");
    EXPECT_EQ(TtrssErrorCode(R"({"status":1})"), "UNKNOWN");
    EXPECT_EQ(ParseTtrssSession(Ok(R"({"session_id":"abc","api_level":15})")), "abc");
    EXPECT_EQ(ParseTtrssApiLevel(Ok(R"({"level":"14"})")), 14);
}

// Category ids -1 and 0 are dropped, leaving only Tech, with its id turned into text.
TEST(TtrssAnswers, TreeLeavesOutSpecialCategoriesAndVirtualFeeds) {
    const auto folders = ParseTtrssCategories(Ok(
        R"([{"id":3,"title":"Tech"},{"id":-1,"title":"Special"},{"id":0,"title":"Uncategorized"}])"));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].id, "3");
    EXPECT_EQ(folders[0].title, "Tech");

    // Feed ids come as text or number; the feed with id -4 and no feed_url is dropped, and cat_id
    // 0 gives no folder.
    const auto feeds = ParseTtrssFeeds(Ok(
        R"([{"id":"7","title":"A","feed_url":"https://a.example/f","cat_id":3},)"
        R"({"id":8,"title":"B","feed_url":"https://b.example/f","cat_id":0},)"
        R"({"id":-4,"title":"All articles"}])"));
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(feeds[0].id, "7");
    EXPECT_EQ(feeds[0].folderIds, std::vector<std::string>{"3"});
    EXPECT_TRUE(feeds[1].folderIds.empty());
}

TEST(TtrssAnswers, HeadlinesInEitherSpelling) {
    // "unread":"f" makes read true and "marked":"t" makes starred true; updated becomes published,
    // the first attachment's content_url becomes the enclosure, and the empty tag is dropped. The
    // second headline has its id as text and JSON booleans.
    const auto items = ParseTtrssHeadlines(Ok(
        R"([{"id":5,"feed_id":"7","title":"T","link":"https://a.example/5","author":"Ann",)"
        R"("content":"<p>x</p>","updated":1700000000,"unread":"f","marked":"t",)"
        R"("tags":["","news"],"attachments":[{"content_url":"https://a.example/a.mp3"}]},)"
        R"({"id":"6","feed_id":8,"unread":true,"marked":false}])"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 5);
    EXPECT_EQ(items[0].subscriptionId, "7");
    EXPECT_TRUE(items[0].read);
    EXPECT_TRUE(items[0].starred);
    EXPECT_EQ(items[0].published, 1700000000);
    EXPECT_EQ(items[0].enclosure, "https://a.example/a.mp3");
    EXPECT_EQ(items[0].categories, std::vector<std::string>{"news"});
    EXPECT_EQ(items[1].id, 6);
    EXPECT_FALSE(items[1].read);
}

TEST(TtrssAnswers, SubscribeCodes) {
    // Codes 1 and 0 both give the feed id from the answer.
    EXPECT_EQ(ParseTtrssSubscribe(Ok(R"({"status":{"code":1,"feed_id":9}})")), 9);
    EXPECT_EQ(ParseTtrssSubscribe(Ok(R"({"status":{"code":0,"feed_id":4}})")), 4);
    // Codes 2 to 5 must throw a Server error whose text contains these words; a parse that returns
    // is a failure.
    const struct {
        int code;
        const char* words;
    } refusals[] = {{2, "invalid"}, {3, "no feed"}, {4, "several feeds"}, {5, "could not download"}};
    for (const auto& refusal : refusals) {
        try {
            ParseTtrssSubscribe(
                Ok(R"({"status":{"code":)" + std::to_string(refusal.code) + "}}"));
            ADD_FAILURE() << refusal.code;
        } catch (const TSyncError& error) {
            EXPECT_EQ(error.GetKind(), TSyncError::Kind::Server);
            EXPECT_NE(std::string(error.what()).find(refusal.words), std::string::npos)
                << error.what();
        }
    }
}

TEST(TtrssAnswers, WrongShapesAreNotTheApi) {
    // Empty text, HTML, an envelope without status and a bare array are all refused by
    // TtrssErrorCode.
    const std::string wrong[] = {
        "",
        "<html>login</html>",
        R"({"seq":0})",
        R"([1,2])",
    };
    for (const std::string& text : wrong)
        EXPECT_THROW(TtrssErrorCode(text), TSyncError) << text;
    // True only when the call throws a TSyncError of kind NotTheApi; no throw, or another kind,
    // gives false.
    const auto notTheApi = [](auto&& call) {
        try {
            call();
        } catch (const TSyncError& error) {
            return error.GetKind() == TSyncError::Kind::NotTheApi;
        }
        return false;
    };
    // Cases in order: content that is not an array, a headline without id, an id too large for an
    // integer, an unread value that is neither boolean nor "t"/"f", a title that is an array, a
    // login answer without session_id, and an error envelope handed to the category parser.
    EXPECT_TRUE(notTheApi([] { ParseTtrssHeadlines(Ok(R"({"id":1})")); }));
    EXPECT_TRUE(notTheApi([] { ParseTtrssHeadlines(Ok(R"([{"title":"no id"}])")); }));
    EXPECT_TRUE(notTheApi([] { ParseTtrssHeadlines(Ok(R"([{"id":1e300}])")); }));
    EXPECT_TRUE(notTheApi([] { ParseTtrssHeadlines(Ok(R"([{"id":1,"unread":"maybe"}])")); }));
    EXPECT_TRUE(notTheApi([] { ParseTtrssFeeds(Ok(R"([{"id":1,"title":[]}])")); }));
    EXPECT_TRUE(notTheApi([] { ParseTtrssSession(Ok(R"({"api_level":1})")); }));
    EXPECT_TRUE(notTheApi(
        [] { ParseTtrssCategories(R"({"seq":0,"status":1,"content":{"error":"X"}})"); }));
}

} // namespace
} // namespace tw
