// Reading Google Reader API answers: the shapes FreshRSS and Miniflux send, item ids in both
// forms, and hostile answers, which must end in NotTheApi and nothing else.
#include "sync/greader_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tw {
namespace {

// Only the Auth value is returned, not SID; lines may end in \n or \r\n.
TEST(GReaderAnswers, ClientLoginAndEditToken) {
    EXPECT_EQ(ParseClientLogin("SID=alice/abc\nLSID=null\nAuth=alice/abc\n"), "alice/abc");
    EXPECT_EQ(ParseClientLogin("SID=x\r\nAuth=tok123\r\n"), "tok123");
    // The edit token comes back without its trailing newline.
    EXPECT_EQ(ParseEditToken("8e6845e089457af25303abc6f53356eb60bdb5f8ZZZZZZZZZZZZZZZZZ\n"),
              "8e6845e089457af25303abc6f53356eb60bdb5f8ZZZZZZZZZZZZZZZZZ");
}

TEST(GReaderAnswers, SubscriptionsAndFolders) {
    // The first subscription's category id carries a user number and comes out as
    // "user/-/label/Tech"; the second has no url, so one is taken from its id after "feed/".
    const auto subscriptions = ParseSubscriptionList(R"({"subscriptions":[
        {"id":"feed/42","title":"Example","categories":[{"id":"user/1/label/Tech","label":"Tech"}],
         "url":"https://example.org/feed.xml","htmlUrl":"https://example.org/","iconUrl":""},
        {"id":"feed/http://b.example/rss","title":"B"}]})");
    ASSERT_EQ(subscriptions.size(), 2u);
    EXPECT_EQ(subscriptions[0].id, "feed/42");
    EXPECT_EQ(subscriptions[0].title, "Example");
    EXPECT_EQ(subscriptions[0].url, "https://example.org/feed.xml");
    EXPECT_EQ(subscriptions[0].htmlUrl, "https://example.org/");
    EXPECT_EQ(subscriptions[0].folderIds, std::vector<std::string>{"user/-/label/Tech"});
    EXPECT_EQ(subscriptions[1].url, "http://b.example/rss"); // from the id
    EXPECT_TRUE(subscriptions[1].folderIds.empty());

    // Only label entries survive: the starred state and the entry typed "tag" are dropped, the
    // folder-typed and untyped labels kept, the title taken from after "label/" and user/7
    // rewritten to user/-.
    const auto folders = ParseTagList(R"({"tags":[{"id":"user/-/state/com.google/starred"},
        {"id":"user/-/label/News","type":"folder"},{"id":"user/7/label/Tech"},
        {"id":"user/-/label/later","type":"tag","unread_count":3}]})");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].id, "user/-/label/News");
    EXPECT_EQ(folders[0].title, "News");
    EXPECT_EQ(folders[1].id, "user/-/label/Tech");
}

TEST(GReaderAnswers, ItemIdPages) {
    // Ids may arrive as decimal strings, negative strings or bare JSON numbers.
    const TItemIdPage page = ParseItemIds(
        R"({"itemRefs":[{"id":"1705000000123456"},{"id":"-2"},{"id":17}],"continuation":"1705"})");
    EXPECT_EQ(page.ids, (std::vector<std::int64_t>{1705000000123456, -2, 17}));
    EXPECT_EQ(page.continuation, "1705");
    // A numeric continuation becomes its decimal text; a null itemRefs gives an empty page with no
    // continuation.
    EXPECT_EQ(ParseItemIds(R"({"itemRefs":[],"continuation":2})").continuation, "2");
    const TItemIdPage last = ParseItemIds(R"({"itemRefs":null})");
    EXPECT_TRUE(last.ids.empty());
    EXPECT_TRUE(last.continuation.empty());
}

TEST(GReaderAnswers, ItemContents) {
    // First item: the tag id's hex tail gives 0x148b9369, the alternate link wins over canonical,
    // content wins over summary, the read and starred states set the flags, and of the categories
    // only the label stays, rewritten to user/-.
    const auto items = ParseItemContents(R"({"id":"user/-/state/com.google/reading-list","items":[
      {"id":"tag:google.com,2005:reader/item/00000000148b9369","crawlTimeMsec":"1710000000123",
       "published":1710000000,"title":"One","author":"Ann",
       "canonical":[{"href":"https://e.org/c"}],"alternate":[{"href":"https://e.org/1","type":"text/html"}],
       "categories":["user/1/state/com.google/reading-list","user/1/label/Tech",
                     "user/1/state/com.google/read","user/-/state/com.google/starred"],
       "origin":{"streamId":"feed/42","title":"Example"},
       "summary":{"content":"<p>short</p>"},"content":{"content":"<p>full</p>"},
       "enclosure":[{"url":"https://e.org/a.mp3","type":"audio/mpeg"}]},
      {"id":"tag:google.com,2005:reader/item/ffffffffffffffff","timestampUsec":"1710000005000000",
       "canonical":[{"href":"https://e.org/2"}],"summary":{"content":"s"},
       "enclosure":[{"href":"https://e.org/b.mp3"}]}]})");
    // Second item: the all-f tag id reads as -1, the canonical href is the link when no alternate
    // exists, summary stands in for content, an enclosure's href works like url, and timestampUsec
    // 1710000005000000 divided by a million gives 1710000005.
    ASSERT_EQ(items.size(), 2u);
    const TRemoteItem& one = items[0];
    EXPECT_EQ(one.id, 0x148b9369);
    EXPECT_EQ(one.subscriptionId, "feed/42");
    EXPECT_EQ(one.title, "One");
    EXPECT_EQ(one.link, "https://e.org/1");
    EXPECT_EQ(one.author, "Ann");
    EXPECT_EQ(one.content, "<p>full</p>");
    EXPECT_EQ(one.enclosure, "https://e.org/a.mp3");
    EXPECT_EQ(one.published, 1710000000);
    EXPECT_TRUE(one.read);
    EXPECT_TRUE(one.starred);
    EXPECT_EQ(one.categories, std::vector<std::string>{"user/-/label/Tech"});
    const TRemoteItem& two = items[1];
    EXPECT_EQ(two.id, -1);
    EXPECT_EQ(two.link, "https://e.org/2");
    EXPECT_EQ(two.content, "s");
    EXPECT_EQ(two.enclosure, "https://e.org/b.mp3");
    EXPECT_EQ(two.published, 1710000005);
    EXPECT_FALSE(two.read);
    EXPECT_FALSE(two.starred);
}

TEST(GReaderAnswers, QuickAdd) {
    // A quick-add answer yields the new subscription's stream id.
    EXPECT_EQ(ParseQuickAdd(R"({"numResults":1,"query":"https://e.org/f","streamId":"feed/52"})"),
              "feed/52");
    try {
        // numResults 0 raises a Server error that carries the service's own error text.
        ParseQuickAdd(R"({"numResults":0,"error":"no feed"})");
        FAIL() << "no error";
    } catch (const TSyncError& error) {
        EXPECT_EQ(error.GetKind(), TSyncError::Kind::Server);
        EXPECT_NE(std::string(error.what()).find("no feed"), std::string::npos);
    }
}

TEST(GReaderAnswers, ItemIdsInBothForms) {
    const std::string tag(kGReaderItemTagPrefix);
    // Each row pairs an id text with the expected id, nullopt meaning rejected: decimals up to
    // 2^64-1 keep their 64 bits (9223372036854775808 gives INT64_MIN, 18446744073709551615 gives
    // -1), tag hex takes at most 16 digits in either case, and signs, blanks, 17 hex digits or a
    // negative tag are refused.
    struct Case {
        std::string text;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"123", 123},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MIN}, // above 2^63: the same 64 bits
        {"18446744073709551615", -1},
        {"-9223372036854775808", INT64_MIN},
        {tag + "000000000000007b", 123},
        {tag + "7B", 123},
        {tag + "ffffffffffffffff", -1},
        {tag + "8000000000000000", INT64_MIN},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"-", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {tag, std::nullopt},
        {tag + "10000000000000000", std::nullopt},
        {tag + "xyz", std::nullopt},
        {"tag:google.com,2005:reader/item/-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseItemId(c.text), c.id) << c.text;
    // Edge values round-trip through both the tag form and the decimal form.
    for (const std::int64_t id : {std::int64_t{0}, std::int64_t{123}, std::int64_t{-1}, INT64_MIN,
                                  INT64_MAX}) {
        EXPECT_EQ(ParseItemId(ItemIdTagForm(id)), id);
        EXPECT_EQ(ParseItemId(std::to_string(id)), id);
    }
    // The tag form pads to 16 lowercase hex digits: 123 is 0x7b.
    EXPECT_EQ(ItemIdTagForm(123), tag + "000000000000007b");
}

// Each malformed or hostile answer, down to 10000 nested brackets and invalid UTF-8, must raise
// TSyncError of kind NotTheApi and nothing else.
TEST(GReaderAnswers, HostileAnswersAreNotTheApi) {
    using Parser = std::function<void(std::string_view)>;
    const Parser login = [](std::string_view t) { ParseClientLogin(t); };
    const Parser token = [](std::string_view t) { ParseEditToken(t); };
    const Parser subscriptions = [](std::string_view t) { ParseSubscriptionList(t); };
    const Parser tags = [](std::string_view t) { ParseTagList(t); };
    const Parser ids = [](std::string_view t) { ParseItemIds(t); };
    const Parser contents = [](std::string_view t) { ParseItemContents(t); };
    const Parser quickAdd = [](std::string_view t) { ParseQuickAdd(t); };
    struct Case {
        const char* name;
        // A reference to the named Parser objects above, which live until the end of this test.
        const Parser& parse;
        std::string text;
    } cases[] = {
        {"login without Auth", login, "SID=x\nLSID=y\n"},
        {"login empty Auth", login, "Auth=\n"},
        {"login Auth with a blank", login, "Auth=abc def\n"},
        {"login HTML", login, "<html><body>Sign in</body></html>"},
        {"token empty", token, "\n"},
        {"token HTML", token, "<!DOCTYPE html><html>"},
        {"token of two words", token, "abc def"},
        {"token far too long", token, std::string(5000, 'a')},
        {"subscriptions not JSON", subscriptions, "Unauthorized!"},
        {"subscriptions an array", subscriptions, "[]"},
        {"subscriptions missing", subscriptions, R"({"feeds":[]})"},
        {"subscriptions not a list", subscriptions, R"({"subscriptions":5})"},
        {"subscription not an object", subscriptions, R"({"subscriptions":[5]})"},
        {"subscription without id", subscriptions, R"({"subscriptions":[{"title":"x"}]})"},
        {"subscription id a number", subscriptions, R"({"subscriptions":[{"id":42}]})"},
        {"subscription title an object", subscriptions,
         R"({"subscriptions":[{"id":"feed/1","title":{}}]})"},
        {"categories not a list", subscriptions,
         R"({"subscriptions":[{"id":"feed/1","categories":"Tech"}]})"},
        {"tags missing", tags, "{}"},
        {"tag id a list", tags, R"({"tags":[{"id":[]}]})"},
        {"ids truncated", ids, R"({"itemRefs":[{"id":"1"})"},
        {"ids not a list", ids, R"({"itemRefs":{"id":"1"}})"},
        {"id missing", ids, R"({"itemRefs":[{}]})"},
        {"id not a number", ids, R"({"itemRefs":[{"id":"abc"}]})"},
        {"id a float", ids, R"({"itemRefs":[{"id":1.5}]})"},
        {"id far too big", ids, R"({"itemRefs":[{"id":"99999999999999999999999"}]})"},
        {"continuation a list", ids, R"({"itemRefs":[],"continuation":[1]})"},
        {"items missing", contents, R"({"id":"user/-/state/com.google/reading-list"})"},
        {"item id missing", contents, R"({"items":[{"title":"x"}]})"},
        {"item id bad tag", contents, R"({"items":[{"id":"tag:google.com,2005:reader/item/zz"}]})"},
        {"published huge", contents, R"({"items":[{"id":"1","published":1e300}]})"},
        {"published huge integer", contents,
         R"({"items":[{"id":"1","published":18446744073709551615}]})"},
        {"published text", contents, R"({"items":[{"id":"1","published":"yesterday"}]})"},
        {"origin text", contents, R"({"items":[{"id":"1","origin":"feed/1"}]})"},
        {"alternate not a list", contents, R"({"items":[{"id":"1","alternate":{"href":"x"}}]})"},
        {"alternate entry text", contents, R"({"items":[{"id":"1","alternate":["x"]}]})"},
        {"summary text", contents, R"({"items":[{"id":"1","summary":"x"}]})"},
        {"category a number", contents, R"({"items":[{"id":"1","categories":[1]}]})"},
        {"invalid UTF-8", contents, "{\"items\":[{\"id\":\"1\",\"title\":\"\xff\xfe\"}]}"},
        {"deep nesting", contents, std::string(10000, '[') + std::string(10000, ']')},
        {"quick-add without stream", quickAdd, R"({"numResults":1})"},
        {"quick-add array", quickAdd, "[]"},
    };
    // Returning normally, or throwing any std::exception that is not TSyncError, counts as a
    // failure for that case only, and the loop goes on.
    for (const Case& c : cases) {
        try {
            c.parse(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const TSyncError& error) {
            EXPECT_EQ(error.GetKind(), TSyncError::Kind::NotTheApi) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": threw " << error.what();
        }
    }
}

} // namespace
} // namespace tw
