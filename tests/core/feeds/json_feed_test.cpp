// JSON Feed reading: both versions, the item rules shared with the XML dialects, and texts
// that are JSON but no feed.
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "feeds/json_feed.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

std::string Fixture(const std::string& name) {
    const auto bytes = ReadWholeFile(std::string(TW_TEST_DATA_DIR) + "/feeds/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return DecodeFeedText(bytes.value_or("")).text;
}

TEST(JsonFeed, IsClassifiedByItsOpeningBrace) {
    EXPECT_EQ(ClassifyFeedText("", Fixture("json_feed_1_1.json"), false), TFeedDialect::Json);
    EXPECT_EQ(ClassifyFeedText("", "\xEF\xBB\xBF \n{}", false), TFeedDialect::Json);
    EXPECT_EQ(ClassifyFeedText("", "<rss><channel/></rss>", false), TFeedDialect::Rss);
    EXPECT_EQ(FeedDialectName(TFeedDialect::Json), "json");
    EXPECT_TRUE(DialectCarriesItems(TFeedDialect::Json));
}

TEST(JsonFeed, Version1ReadsEveryField) {
    const auto feed = ParseJsonFeed(Fixture("json_feed_1_0.json"), "https://news.example.org/f");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->channel.title, "Harbour & Tide (JSON)");
    EXPECT_EQ(feed->channel.link, "https://news.example.org/");
    // The string in the list is no item.
    ASSERT_EQ(feed->items.size(), 3u);

    const TItemFields& first = feed->items[0];
    EXPECT_EQ(first.title, "First light");
    EXPECT_EQ(first.link, "https://news.example.org/items/1"); // from an address-like id
    EXPECT_EQ(first.author, "Ola Brandt");                     // the 1.0 "author"
    EXPECT_EQ(first.category, "harbour, tide");
    EXPECT_EQ(first.dateText, "2003-06-10T04:00:00+02:00");
    // content_text is plain text: it is escaped to be shown as HTML.
    EXPECT_EQ(first.description, "Line one<br>\nLine &lt;two&gt; &amp; more");
    EXPECT_EQ(first.enclosure, "");

    const TItemFields& second = feed->items[1];
    EXPECT_EQ(second.title, "Only a summary here, no title given.");
    EXPECT_EQ(second.link, "https://news.example.org/items/2"); // relative url resolved
    EXPECT_EQ(second.dateText, "2003-06-11T04:00:00Z");         // date_modified
    EXPECT_EQ(second.description, "Only a summary here, no title given.");

    EXPECT_EQ(feed->items[2].link, "https://elsewhere.example.com/story"); // external_url
    EXPECT_EQ(feed->items[2].description, "<p>Elsewhere</p>");
}

TEST(JsonFeed, Version11ReadsAuthorsAndAttachments) {
    const auto feed = ParseJsonFeed(Fixture("json_feed_1_1.json"), "https://pod.example.org/f");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->channel.title, "Tide Podcast");
    EXPECT_EQ(feed->channel.description, "Weekly tide talk");
    ASSERT_EQ(feed->items.size(), 3u);
    const TItemFields& episode = feed->items[0];
    EXPECT_EQ(episode.author, "Ana, Ben"); // authors without a name are left out
    // The summary is the list's text, content_html the page's.
    EXPECT_EQ(episode.description, "Not used while content_html is there");
    EXPECT_EQ(episode.content, "<p>Show &amp; tell</p>");
    EXPECT_EQ(episode.dateText, "2020-04-02T10:00:00.123-07:00");
    EXPECT_EQ(episode.enclosure, "<enclosure url=\"https://pod.example.org/ep2.mp3\" "
                                 "length=\"1234\" type=\"audio/mpeg\"/>");
    // Without a title: from content_html. The first attachment with an address is the
    // enclosure, resolved and escaped for the tag.
    EXPECT_EQ(feed->items[1].title, "The first episode, with no title.");
    EXPECT_EQ(feed->items[1].enclosure,
              "<enclosure url=\"https://pod.example.org/ep1.mp3?a=1&amp;b=&quot;2&quot;\"/>");
}

TEST(JsonFeed, JsonThatIsNoFeedGivesNothing) {
    const std::string cases[] = {
        "{\"name\": \"x\", \"version\": \"1.0.0\"}",
        "{\"version\": \"https://jsonfeed.org/version/2\", \"items\": []}",
        "[{\"version\": \"https://jsonfeed.org/version/1\"}]",
        "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": [",
        "{\"version\": 1}",
        "",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(ParseJsonFeed(text)) << text;
        EXPECT_FALSE(ParseFeedChannel(TFeedDialect::Json, text)) << text;
        EXPECT_TRUE(ParseFeedItems(TFeedDialect::Json, text).empty()) << text;
    }
    // Odd member types read as absent rather than failing the feed.
    const auto odd = ParseJsonFeed("{\"version\": \"https://jsonfeed.org/version/1.1\", "
                                   "\"title\": 5, \"items\": [{\"title\": null, \"url\": 7, "
                                   "\"tags\": [1, \"t\"], \"authors\": \"x\", "
                                   "\"attachments\": {}}]}");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->items.size(), 1u);
    EXPECT_EQ(odd->items[0].title, "");
    EXPECT_EQ(odd->items[0].category, "t");
}

TEST(JsonFeed, ReEmittedAsRssReadsTheSame) {
    const std::string json = Fixture("json_feed_1_1.json");
    const std::string rss = ReEmitAsRss(json, TFeedDialect::Json, 2);
    const auto items = ParseFeedItems(TFeedDialect::Rss, rss);
    const auto original = ParseJsonFeed(json);
    ASSERT_TRUE(original);
    ASSERT_EQ(items.size(), 2u); // the limit
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].title, original->items[i].title);
        EXPECT_EQ(items[i].link, original->items[i].link);
        EXPECT_EQ(items[i].description, original->items[i].description);
        EXPECT_EQ(items[i].enclosure, original->items[i].enclosure);
    }
    EXPECT_EQ(ParseFeedChannel(TFeedDialect::Rss, rss)->title, "Tide Podcast");
    EXPECT_THROW(ReEmitAsRss("{\"version\": \"1\"}", TFeedDialect::Json, 0), Error);
}

TEST(JsonFeed, HostileTitleLosesItsScript) {
    const auto items = ParseFeedItems(TFeedDialect::Json, Fixture("json_hostile.json"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Hostile item");
    // The description is kept as written; the page renderer sanitises it.
    EXPECT_NE(items[0].description.find("<script>"), std::string::npos);
}

} // namespace
} // namespace tw
