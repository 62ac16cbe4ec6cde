// Reading the enclosures of items in their RSS, Atom, Media RSS and JSON Feed forms.
#include "feeds/feed_parser.h"
#include "feeds/json_feed.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Relative enclosure addresses are resolved against this feed address. "a.mp3" becomes
// .../pod/a.mp3, "/video/b.mp4" starts at the host's root, and "../ep.m4a" climbs out of /pod/.
constexpr const char* kFeed = "http://feeds.example.org/pod/feed.xml";

// One enclosure in plain form for comparison. -1 and the empty thumbnail mean unknown, so a case
// that lists only a url expects nothing else to have been read.
struct TExpected {
    std::string url;
    std::string type;
    std::int64_t length = -1;
    int duration = -1;
    std::string thumbnail;
};

// Parses the text and returns the enclosures of its only item. A wrong item count is reported, and
// an empty result then makes the caller's comparison fail rather than index an empty vector.
std::vector<TExpected> Read(TFeedDialect dialect, const std::string& text) {
    std::vector<TExpected> found;
    const std::vector<TItemFields> items = ParseFeedItems(dialect, text, kFeed);
    EXPECT_EQ(items.size(), 1u);
    if (items.empty())
        return found;
    for (const TEnclosureRow& e : items[0].enclosures)
        found.push_back({e.url, e.type, e.length, e.duration, e.thumbnail});
    return found;
}

// operator== and PrintTo sit beside TExpected, so EXPECT_EQ can compare vectors of it and print
// both sides on failure.
bool operator==(const TExpected& a, const TExpected& b) {
    return a.url == b.url && a.type == b.type && a.length == b.length &&
           a.duration == b.duration && a.thumbnail == b.thumbnail;
}

void PrintTo(const TExpected& e, std::ostream* out) {
    *out << "{" << e.url << ", " << e.type << ", " << e.length << ", " << e.duration << ", "
         << e.thumbnail << "}";
}

// The wrapper declares the media namespace so media:* tags are read. Atom below wraps an entry the
// same way.
std::string Rss(const std::string& item) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>P</title><item>"
           "<title>Episode</title>" +
           item + "</item></channel></rss>";
}

std::string Atom(const std::string& entry) {
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>P</title>"
           "<entry><title>Episode</title><id>e1</id>" +
           entry + "</entry></feed>";
}

TEST(EnclosureParse, EveryFormIsReadResolvedAndChecked) {
    struct Case {
        const char* name;
        TFeedDialect dialect;
        std::string text;
        std::vector<TExpected> expected;
    };
    const Case cases[] = {
        {"rss: every enclosure, relative ones resolved against the feed",
         TFeedDialect::Rss,
         Rss("<enclosure url=\"a.mp3\" length=\"100\" type=\"audio/mpeg\"/>"
             "<enclosure url='/video/b.mp4?x=1&amp;y=2' type='video/mp4' length='2000'></enclosure>"),
         {{"http://feeds.example.org/pod/a.mp3", "audio/mpeg", 100},
          {"http://feeds.example.org/video/b.mp4?x=1&y=2", "video/mp4", 2000}}},
        {"rss: unsafe schemes refused, never listed",
         TFeedDialect::Rss,
         Rss("<enclosure url=\"javascript:alert(1)\" type=\"audio/mpeg\"/>"
             "<enclosure url=\" file:///etc/passwd\"/><enclosure url=\"data:audio/mp3;base64,AA\"/>"
             "<enclosure url=\"JavaScript:x()\"/><enclosure url=\"https://cdn.example.com/ok.ogg\"/>"),
         {{"https://cdn.example.com/ok.ogg"}}},
        {"rss: absurd, negative, zero and broken lengths are unknown",
         TFeedDialect::Rss,
         Rss("<enclosure url=\"http://x.example/1.mp3\" length=\"-5\"/>"
             "<enclosure url=\"http://x.example/2.mp3\" length=\"99999999999999999999\"/>"
             "<enclosure url=\"http://x.example/3.mp3\" length=\"0\"/>"
             "<enclosure url=\"http://x.example/4.mp3\" length=\"12 MB\"/>"
             "<enclosure url=\"http://x.example/5.mp3\" length=\"5000000000000000\"/>"
             "<enclosure url=\"http://x.example/6.mp3\" length=\" 42 \"/>"),
         {{"http://x.example/1.mp3"},
          {"http://x.example/2.mp3"},
          {"http://x.example/3.mp3"},
          {"http://x.example/4.mp3"},
          {"http://x.example/5.mp3"},
          {"http://x.example/6.mp3", "", 42}}},
        {"rss: the same address once, the second filling what the first lacks",
         TFeedDialect::Rss,
         Rss("<enclosure url=\"http://x.example/e.mp3\" length=\"10\"/>"
             "<media:content url=\"http://x.example/e.mp3\" type=\"audio/mpeg\" duration=\"65\"/>"
             "<enclosure url=\"http://x.example/e.mp3\" length=\"99\"/>"),
         {{"http://x.example/e.mp3", "audio/mpeg", 10, 65}}},
        {"media: group, durations, medium, pictures of the content and of the item",
         TFeedDialect::Rss,
         Rss("<media:thumbnail url=\"pics/item.jpg\"/>"
             "<media:group><media:content url=\"hi.mp4\" fileSize=\"3000\" duration=\"1:02:03\" "
             "medium=\"video\"><media:thumbnail url=\"http://x.example/hi.jpg\"/></media:content>"
             "<media:content url=\"lo.mp4\" type=\"video/mp4\" duration=\"12:30.5\"/>"
             "<media:content url=\"javascript:void(0)\"><media:thumbnail url=\"http://x.example/"
             "lost.jpg\"/></media:content></media:group>"
             "<media:thumbnail url=\"javascript:alert(2)\"/>"),
         {{"http://feeds.example.org/pod/hi.mp4", "video/*", 3000, 3723,
           "http://x.example/hi.jpg"},
          {"http://feeds.example.org/pod/lo.mp4", "video/mp4", -1, 750,
           "http://feeds.example.org/pod/pics/item.jpg"}}},
        {"rss: xml:base on the item moves relative addresses",
         TFeedDialect::Rss,
         "<rss version=\"2.0\"><channel><item xml:base=\"https://media.example.net/s/\">"
         "<title>E</title><enclosure url=\"e.mp3\"/></item></channel></rss>",
         {{"https://media.example.net/s/e.mp3"}}},
        {"rss: markup inside a description's CDATA is not an enclosure",
         TFeedDialect::Rss,
         Rss("<description><![CDATA[<enclosure url=\"http://x.example/no.mp3\"/>]]></description>"),
         {}},
        {"atom: enclosure links only, relative ones resolved",
         TFeedDialect::Atom,
         Atom("<link href=\"http://x.example/page\"/>"
              "<link rel=\"enclosure\" href=\"../ep.m4a\" type=\"audio/mp4\" length=\"777\"/>"
              "<link rel=\"Enclosure\" href=\"file:///tmp/x\"/>"),
         {{"http://feeds.example.org/ep.m4a", "audio/mp4", 777}}},
        {"json: every attachment",
         TFeedDialect::Json,
         R"J({"version":"https://jsonfeed.org/version/1.1","title":"P","items":[{"id":"1",
            "title":"E","attachments":[{"url":"a.mp3","mime_type":"audio/mpeg",
            "size_in_bytes":5,"duration_in_seconds":61.5},{"url":"javascript:x()"},
            {"url":"https://x.example/b.pdf?a=1&amp;b"}]}]})J",
         {{"http://feeds.example.org/pod/a.mp3", "audio/mpeg", 5, 61},
          {"https://x.example/b.pdf?a=1&amp;b"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.dialect, c.text), c.expected) << c.name;
}

TEST(EnclosureParse, TheStoredTagIsTheFirstEnclosureInRssForm) {
    // The refused javascript link is skipped, so the stored tag comes from the second link. The
    // url is escaped with &amp; and &quot; and written before length and type.
    const auto items = ParseFeedItems(
        TFeedDialect::Atom,
        Atom("<link rel=\"enclosure\" href=\"javascript:x()\"/>"
             "<link rel=\"enclosure\" href=\"e.mp3?a=1&amp;b=&quot;2&quot;\" type=\"audio/mpeg\" "
             "length=\"12\"/><link rel=\"enclosure\" href=\"f.mp3\"/>"),
        kFeed);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].enclosure, "<enclosure url=\"http://feeds.example.org/pod/e.mp3?a=1&amp;"
                                  "b=&quot;2&quot;\" length=\"12\" type=\"audio/mpeg\"/>");
    // An older build reads the address back from the tag.
    const std::optional<TEnclosureRow> read = ReadEnclosureTag(items[0].enclosure);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, "http://feeds.example.org/pod/e.mp3?a=1&b=\"2\"");
    EXPECT_EQ(read->length, 12);

    // When no enclosure is accepted, the stored tag is empty.
    const auto none = ParseFeedItems(TFeedDialect::Rss,
                                     Rss("<enclosure url=\"javascript:x()\"/>"), kFeed);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].enclosure, "");
}

TEST(EnclosureParse, DurationsAndLengthsAsFeedsWriteThem) {
    // Plain seconds drop their fraction. "12:30" is minutes and seconds, and "1:02:03" adds hours.
    // Blanks are trimmed. A part of 60 or more, more than three parts, an empty part, a sign,
    // letters or overflow all give -1.
    const std::pair<const char*, int> durations[] = {
        {"1834", 1834}, {"1834.9", 1834}, {"12:30", 750}, {"1:02:03", 3723}, {" 0 ", 0},
        {"", -1},       {"-3", -1},       {"1:60", -1},   {"1:2:3:4", -1},   {"ab", -1},
        {"1::2", -1},   {"99999999999", -1}};
    for (const auto& [text, seconds] : durations)
        EXPECT_EQ(EnclosureDurationOf(text), seconds) << text;
    // A length equal to kMaxEnclosureLength is kept; one byte more is unknown.
    EXPECT_EQ(EnclosureLengthOf("1099511627776"), kMaxEnclosureLength);
    EXPECT_EQ(EnclosureLengthOf("1099511627777"), -1);
}

} // namespace
} // namespace tw
