// Decoding feed bytes to UTF-8 from the declared, announced or detected encoding.
#include "feeds/feed_download.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

std::string FixtureBytes(const std::string& name) {
    const auto bytes = ReadWholeFile(std::string(TW_TEST_DATA_DIR) + "/feeds/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or("");
}

TEST(FeedEncoding, ChineseFeedsReadCorrectly) {
    const DecodedFeedText gb = DecodeFeedText(FixtureBytes("gb2312.xml"));
    EXPECT_EQ(gb.encoding, "gb2312");
    const auto items = ParseFeedItems(*FindPatterns(TFeedDialect::Rss), gb.text);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "数据库发布新版本，性能提升");
    EXPECT_EQ(items[0].description, "北京“技术”周刊 — 第一期");
    // Declared GB2312 but written with a GBK character, as many feeds are.
    EXPECT_EQ(items[1].title, "镕基金会");
    EXPECT_EQ(ParseChannelFields(*FindPatterns(TFeedDialect::Rss), gb.text).title, "开源软件新闻");

    const DecodedFeedText big5 = DecodeFeedText(FixtureBytes("big5.xml"));
    EXPECT_EQ(big5.encoding, "big5");
    EXPECT_EQ(ParseChannelFields(*FindPatterns(TFeedDialect::Rss), big5.text).title, "繁體資訊");
    EXPECT_EQ(ParseFeedItems(*FindPatterns(TFeedDialect::Rss), big5.text).at(0).title,
              "伺服器開發介面更新");

    const DecodedFeedText latin = DecodeFeedText(FixtureBytes("latin1.xml"));
    EXPECT_EQ(latin.encoding, "iso-8859-1");
    EXPECT_EQ(ParseFeedItems(*FindPatterns(TFeedDialect::Rss), latin.text).at(0).title,
              "Smörgås à la façon");
}

TEST(FeedEncoding, SourcesInOrderOfPrecedence) {
    const std::string eAcuteLatin1 = "\xE9";
    const std::string eAcute = "\xC3\xA9";
    struct Case {
        std::string bytes;
        std::string httpCharset;
        std::string text;
        std::string encoding;
    } cases[] = {
        // The declaration wins over the HTTP charset, in either quote style and any case.
        {"<?xml version='1.0' ENCODING='ISO-8859-1'?><a>" + eAcuteLatin1 + "</a>", "utf-8",
         "<?xml version='1.0' ENCODING='ISO-8859-1'?><a>" + eAcute + "</a>", "iso-8859-1"},
        {"<?xml version=\"1.0\" encoding = \"UTF-8\" ?><a>" + eAcute + "</a>", "gbk",
         "<?xml version=\"1.0\" encoding = \"UTF-8\" ?><a>" + eAcute + "</a>", "utf-8"},
        // Without a declaration the HTTP charset decides.
        {"<a>" + eAcuteLatin1 + "</a>", "\"ISO-8859-1\"", "<a>" + eAcute + "</a>", "iso-8859-1"},
        // An unknown label is passed over.
        {"<?xml version='1.0' encoding='x-no-such'?><a>" + eAcute + "</a>", "",
         "<?xml version='1.0' encoding='x-no-such'?><a>" + eAcute + "</a>", "utf-8"},
        // A declaration readable byte by byte cannot be UTF-16.
        {"<?xml version='1.0' encoding='utf-16'?><a/>", "",
         "<?xml version='1.0' encoding='utf-16'?><a/>", "utf-8"},
        // Byte-order marks.
        {"\xEF\xBB\xBF<a>" + eAcute + "</a>", "", "<a>" + eAcute + "</a>", "utf-8"},
        {std::string("\xFF\xFE<\0a\0>\0\xE9\0", 10), "", "<a>" + eAcute, "utf-16le"},
        {std::string("\xFE\xFF\0<\0a\0>\0\xE9", 10), "", "<a>" + eAcute, "utf-16be"},
        // Valid UTF-8 without any sign, then windows-1252 as the last resort.
        {"<a>" + eAcute + "</a>", "", "<a>" + eAcute + "</a>", "utf-8"},
        {"<a>\x93quoted\x94 " + eAcuteLatin1 + "</a>", "",
         "<a>\xE2\x80\x9Cquoted\xE2\x80\x9D " + eAcute + "</a>", "windows-1252"},
        // Bytes invalid in the declared encoding become U+FFFD and reading goes on.
        {"<?xml version='1.0' encoding='utf-8'?><a>\xFF"
         "b</a>",
         "",
         "<?xml version='1.0' encoding='utf-8'?><a>\xEF\xBF\xBD"
         "b</a>",
         "utf-8"},
        {"<?xml version='1.0' encoding='gb2312'?><a>\xB0", "",
         "<?xml version='1.0' encoding='gb2312'?><a>\xEF\xBF\xBD", "gb2312"},
        {"", "", "", "utf-8"},
    };
    for (const Case& c : cases) {
        const DecodedFeedText decoded = DecodeFeedText(c.bytes, c.httpCharset);
        EXPECT_EQ(decoded.text, c.text) << c.bytes;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.bytes;
        EXPECT_TRUE(IsValidUtf8(decoded.text)) << c.bytes;
    }
    // Runs of ASCII are checked eight bytes at a time: a bad byte after a run of any length,
    // or cut short at the very end, is still found.
    for (std::size_t run = 0; run <= 17; ++run) {
        SCOPED_TRACE(run);
        const std::string ascii(run, 'a');
        EXPECT_TRUE(IsValidUtf8(ascii + "\xC3\xA9" + std::string(9, 'b')));
        EXPECT_FALSE(IsValidUtf8(ascii + "\xFF" + std::string(9, 'b')));
        EXPECT_FALSE(IsValidUtf8(ascii + "\xE4\xB8"));
    }
    EXPECT_EQ(DeclaredEncoding("  <?xml version=\"1.0\" encoding=\"Big5\"?>"), "big5");
    EXPECT_EQ(DeclaredEncoding("<rss encoding='utf-8'>"), "");
    EXPECT_FALSE(ConvertToUtf8("x", "no-such-charset").has_value());
}

} // namespace
} // namespace tw

namespace tw {
namespace {

TEST(DownloadedFeed, DecodedClassifiedAndOptionallyReEmitted) {
    const std::string gbBytes = FixtureBytes("gb2312.xml");
    TDownloadResult plain =
        PrepareDownloadedFeed("http://zh.example.org/rss", gbBytes, "", false, false);
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.kind, TFeedDialect::Rss);
    EXPECT_EQ(plain.encoding, "gb2312");
    EXPECT_NE(plain.text.find("开源软件新闻"), std::string::npos);

    TDownloadResult emitted =
        PrepareDownloadedFeed("http://zh.example.org/rss", gbBytes, "", true, false);
    EXPECT_TRUE(emitted.ok);
    EXPECT_EQ(emitted.text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    EXPECT_NE(emitted.text.find("<title><![CDATA[开源软件新闻]]></title>"), std::string::npos);

    const std::string outline = FixtureBytes("outline.opml");
    TDownloadResult asOutline = PrepareDownloadedFeed("", outline, "", true, false);
    EXPECT_TRUE(asOutline.ok);
    EXPECT_EQ(asOutline.kind, TFeedDialect::Outline);
    EXPECT_NE(asOutline.text.find("<outline"), std::string::npos); // unchanged
    EXPECT_EQ(PrepareDownloadedFeed("", outline, "", false, true).kind, TFeedDialect::Rss);

    TDownloadResult search =
        PrepareDownloadedFeed("https://www.google.com/search?q=x", "<html/>", "", true, false, 200);
    EXPECT_FALSE(search.ok);
    EXPECT_EQ(search.kind, TFeedDialect::Google);
    EXPECT_EQ(search.text, "TidewireError::200");
    EXPECT_EQ(DownloadErrorCode(search.text), -1);
    EXPECT_EQ(DownloadErrorCode(DownloadFailureText(404)), -1);
    EXPECT_EQ(DownloadFailureText(404), "TidewireError::404");
    EXPECT_EQ(DownloadErrorCode("<rss/>"), 0);
}

} // namespace
} // namespace tw
