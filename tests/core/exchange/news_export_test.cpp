// The news export file, read back by this reader's own feed parser.
#include "exchange/news_export.h"
#include "exchange_test_support.h"
#include "feeds/feed_date.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <cmath>
#include <gmock/gmock.h>
#include <pugixml.hpp>

namespace tw {
namespace {

using ::testing::HasSubstr;

class NewsExport : public testing::ExchangeFolderTest {};

// Builds the smallest channel node the export needs; both the kind and the IsChannel flag are set.
TNodeInfo Channel(std::string title, std::string link) {
    TNodeInfo node;
    node.NodeKind = TNodeKind::Channel;
    node.IsChannel = true;
    node.Title = std::move(title);
    node.Link = std::move(link);
    return node;
}

TEST_F(NewsExport, ParserReadsBackTitlesLinksDatesAndDescriptions) {
    TDateTime winter = 0, summer = 0;
    // One date in winter and one in summer, so a daylight-saving change in the local zone is also
    // read back.
    ASSERT_TRUE(TryEncodeDateTime(2024, 1, 15, 8, 30, 5, 0, winter));
    ASSERT_TRUE(TryEncodeDateTime(2024, 7, 1, 23, 59, 59, 0, summer));
    // The items cover markup characters, a "]]>" in the title, an unterminated CDATA opener in the
    // description, and a zero date. One title holds non-ASCII UTF-8 and its link is
    // percent-escaped.
    const std::vector<TExportNewsItem> items = {
        {"Plain title", "http://example.com/a", "Just text.", "Ann", winter},
        {"a < b & c > d \"quoted\" ]]>", "http://example.com/b?x=1&y=2",
         "<p>Some <b>HTML</b> &amp; an entity</p><![CDATA[", "Bob & Co", summer},
        {"No date", "http://example.com/c", "", "", 0},
        {"\xE4\xB8\xAD\xE6\x96\x87 title", "http://example.com/%E4%B8%AD",
         "\xE4\xB8\xAD\xE6\x96\x87", "", winter},
    };
    const std::string file = Folder() + "news.xml";
    // ExportNews returns the number of items written: all 4.
    EXPECT_EQ(ExportNews(Channel("Channel & more", "http://example.com/feed?a=1&b=2"), items, file),
              4);
    const std::string text = ReadWholeFile(file).value();

    // With no content type given, the parser must recognise the text itself as RSS.
    ASSERT_EQ(ClassifyFeedText("", text, false), TFeedDialect::Rss);
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    const TChannelFields channel = ParseChannelFields(rss, text);
    EXPECT_EQ(channel.title, "Channel & more");
    EXPECT_EQ(channel.link, "http://example.com/feed?a=1&b=2");
    const std::vector<TItemFields> parsed = ParseFeedItems(rss, text);
    ASSERT_EQ(parsed.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed[i].title, items[i].Title);
        EXPECT_EQ(parsed[i].link, items[i].Link);
        EXPECT_EQ(parsed[i].description, items[i].Description);
        EXPECT_EQ(parsed[i].author, items[i].Author);
        // PubTime 0 stands for no date, so no date text may come back.
        if (items[i].PubTime == 0) {
            EXPECT_EQ(parsed[i].dateText, "");
        } else {
            // TDateTime counts days, so 0.5 / 86400 allows half a second.
            EXPECT_NEAR(ParseFeedDate(parsed[i].dateText), items[i].PubTime, 0.5 / 86400);
        }
    }
}

// The text of an element as an XML reader sees it: its text and CDATA parts joined.
std::string Joined(const pugi::xml_node& element) {
    // pugixml keeps text and CDATA runs as separate children. Joining their values gives the text
    // an XML reader sees.
    std::string text;
    for (const pugi::xml_node part : element.children())
        text += part.value();
    return text;
}

TEST_F(NewsExport, TextsHoldingTheEndOfACDataSectionStayWellFormed) {
    const std::vector<TExportNewsItem> items = {
        {"Ends ]]>", "http://example.com/c]]>d", "CDATA ]]]]> twice ]]>", "", 0}};
    const std::string text =
        NewsExportText(Channel("Channel ]]> here", "http://example.com/]]>"), items);
    pugi::xml_document document;
    // load_string fails on malformed XML, and the text is printed to show where.
    ASSERT_TRUE(document.load_string(text.c_str())) << text;
    const pugi::xml_node channel = document.child("rss").child("channel");
    EXPECT_EQ(Joined(channel.child("title")), "Channel ]]> here");
    EXPECT_EQ(Joined(channel.child("link")), "http://example.com/]]>");
    const pugi::xml_node item = channel.child("item");
    EXPECT_EQ(Joined(item.child("title")), "Ends ]]>");
    EXPECT_EQ(Joined(item.child("link")), "http://example.com/c]]>d");
    EXPECT_EQ(Joined(item.child("description")), "CDATA ]]]]> twice ]]>");

    // Our own parser reads the split sections back whole.
    const std::vector<TItemFields> parsed = ParseFeedItems(*FindPatterns(TFeedDialect::Rss), text);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].link, "http://example.com/c]]>d");
    EXPECT_EQ(parsed[0].description, "CDATA ]]]]> twice ]]>");
}

TEST_F(NewsExport, FrameIsWrittenAsTheReaderAlwaysWroteIt) {
    // The frame is compared only up to createtime, whose text is not checked. The rest is checked
    // by its ending.
    const std::string text = NewsExportText(Channel("Empty", "http://e.example.com/"), {});
    // Two spaces before encoding, CRLF line ends and space indentation are part of the expected
    // frame. The channel title is repeated as its description.
    EXPECT_EQ(text.substr(0, text.find("<createtime>")),
              "<?xml version=\"1.0\"  encoding=\"utf-8\"?>\r\n"
              " <rss version=\"2.0\">\r\n"
              " <channel>\r\n"
              "   <title><![CDATA[Empty]]></title>\r\n"
              "   <link><![CDATA[http://e.example.com/]]></link>\r\n"
              "   <description><![CDATA[Empty]]></description>\r\n"
              "   ");
    EXPECT_THAT(text, ::testing::EndsWith("</createtime>\r\n"
                                          "   <generator>Tidewire 1.50</generator>\r\n"
                                          " </channel>\r\n"
                                          "</rss>\r\n"));
    // An empty list writes no item element.
    EXPECT_EQ(text.find("<item"), std::string::npos);
    // Control characters XML forbids are left out rather than breaking the file.
    const std::string bad = NewsExportText(Channel("a\x01z", ""), {{"t\x1b", "", "d\x02", "", 0}});
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(bad.c_str()));
    EXPECT_THAT(bad, HasSubstr("<title>t</title>"));
}

TEST_F(NewsExport, DatesCarryTheLocalOffset) {
    TDateTime value = 0;
    // The 600 ms round the seconds up: 14:05:09.600 must be written as 14:05:10, within the
    // one-second tolerance below.
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 9, 14, 5, 9, 600, value));
    const std::string date = Rfc822LocalDate(value);
    // The offset is a sign and four digits, and its value depends on the machine's local zone.
    EXPECT_THAT(date, ::testing::MatchesRegex("Sat, 09 Mar 2024 14:05:10 [+-][0-9]{4}"));
    EXPECT_NEAR(ParseFeedDate(date), value, 1.0 / 86400);
}

TEST_F(NewsExport, ChannelNewsAsTheListShowsThem) {
    TDataModule dm(Folder());
    TliteDB& db = dm.DB();
    const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                       "description,pubtime) values(?,?,'N',?,?,?,?,?,?)";
    // Channel 7 has two visible rows and one with mark H. A fourth row belongs to channel 8.
    db.SQLExec(news, {1, 7, "N", "Older 5#1$;", "http://x/1", "A", "d1", 45000.5});
    db.SQLExec(news, {2, 7, "N", "Newer", "http://x/2", "", "d2#1$;", 45001.5});
    db.SQLExec(news, {3, 7, "H", "Hidden", "http://x/3", "", "d3", 45002.5});
    db.SQLExec(news, {4, 8, "N", "Other channel", "http://x/4", "", "d4", 45003.5});
    const std::vector<TExportNewsItem> items = LoadChannelNewsForExport(db, 7);
    // Only channel 7's visible rows come back, newest pubtime first.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Title, "Newer");
    // Here too the stored #1$; comes back as %.
    EXPECT_EQ(items[0].Description, "d2%");
    EXPECT_EQ(items[1].Title, "Older 5%");
    EXPECT_EQ(items[1].Author, "A");
    // The day-number date passes through unchanged.
    EXPECT_DOUBLE_EQ(items[1].PubTime, 45000.5);
}

TEST_F(NewsExport, Message) {
    EXPECT_EQ(NewsExportMessage(3, "/tmp/x.xml"), "3 news items exported to file  /tmp/x.xml !");
    // With zero items, only a leading space, the path and " !" remain.
    EXPECT_EQ(NewsExportMessage(0, "/tmp/x.xml"), " /tmp/x.xml !");
}

} // namespace
} // namespace tw
