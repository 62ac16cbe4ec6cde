// The shared text, address and file helpers: the entity decoder as the feed parser uses it,
// tokenising, the local-address test, file-name cleaning, UTF-16 conversion, file times and
// opening documents through the desktop opener.
#include "app/text_helpers.h"
#include "platform/date_time.h"
#include "platform/paths.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

struct DecodeCase {
    const char* input;
    const char* expected;
};

TEST(DecodeHTMLEntitiesTest, DecodesReferencesAndKeepsEverythingElse) {
    const DecodeCase cases[] = {
        // The basic references, each with its ";", and plain text left alone.
        {"a &lt;b&gt; &amp; c", "a <b> & c"},
        {"plain text, no references", "plain text, no references"},
        {"&quot;quoted&quot;", "\"quoted\""},
        {"", ""},
        // One pass: decoded text is not decoded again.
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        // A non-breaking space becomes one plain space, with or without ";".
        {"a&nbsp;b&nbspc", "a b c"},
        // The fixed punctuation references give the same characters in UTF-8.
        {"&hellip;", "\u2026"},
        {"&ldquo;x&rdquo;", "\u201Cx\u201D"},
        {"&middot;", "\u00B7"},
        {"&mdash;", "\u2014"},
        // Numeric references: decimal and every hexadecimal prefix.
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&#$41;", "A"},
        {"&#0x41;", "A"},
        {"&#0X41;", "A"},
        {"&#65", "A"},
        // Zero and a reference without digits give nothing.
        {"a&#0;b", "ab"},
        {"a&#;b", "ab"},
        {"a&#x;b", "ab"},
        // Values above 127 become that character in UTF-8.
        {"&#20013;&#x6587;", "\u4E2D\u6587"},
        {"&#233;", "\u00E9"},
        {"&#x1F600;", "\U0001F600"},
        // Surrogates and values beyond the last code point give U+FFFD; long digit runs
        // neither overflow nor wrap around to a valid character.
        {"&#xD800;", "\uFFFD"},
        {"&#x110000;", "\uFFFD"},
        {"&#99999999999999999999;", "\uFFFD"},
        {"&#4294967361;", "\uFFFD"},
        // The reference ends after its digits: following text is kept.
        {"&#65abc", "Aabc"},
        {"&#65 more; text", "A more; text"},
        // Every HTML named reference decodes, with case.
        {"&apos;", "'"},
        {"&eacute;", "\u00E9"},
        {"&Eacute;", "\u00C9"},
        {"&euro;", "\u20AC"},
        {"&rarr;", "\u2192"},
        {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        // Legacy names decode without ";"; the longest one that fits wins.
        {"&copy 2024", "\u00A9 2024"},
        {"&copy2024", "\u00A92024"},
        {"&amp", "&"},
        {"&AMP;", "&"},
        {"&notin;", "\u2209"},
        {"&notit;", "\u00ACit;"},
        // An "&" that starts no known reference stays as it is.
        {"AT&T", "AT&T"},
        {"Q&A", "Q&A"},
        {"Q&", "Q&"},
        {"&", "&"},
        {"&&", "&&"},
        {"&bogus;", "&bogus;"},
        {"& amp;", "& amp;"},
        {"&Apos;", "&Apos;"},
        {"&apos", "&apos"},
        {"a=1&b=2", "a=1&b=2"},
        // Non-ASCII text passes through byte for byte.
        {"中文 &amp; café", "中文 & café"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(DecodeHTMLEntities(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(DecodeHTMLEntitiesTest, SurvivesEveryPrefixOfAwkwardInput) {
    // Cut at every position, references end early; the decoder must stay within the text.
    const std::string text = "&#x1F600;&#12;&NotNestedGreaterGreater;&copy&#;&";
    for (size_t length = 0; length <= text.size(); ++length) {
        const std::string decoded = DecodeHTMLEntities(std::string_view(text).substr(0, length));
        EXPECT_LE(decoded.size(), length + 8) << length;
    }
}

TEST(NextTokenTest, SplitsFourTokensWithAnEmptyOne) {
    const std::string text = " one |two||  four\t";
    size_t position = 1;
    std::vector<std::string> tokens;
    for (int guard = 0; guard < 10 && position <= text.size(); ++guard) {
        tokens.push_back(NextToken(text, position, '|'));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "", "four"}));
    EXPECT_EQ(position, text.size() + 1);
}

TEST(NextTokenTest, PositionsOutsideTheText) {
    size_t position = 10;
    EXPECT_EQ(NextToken("abc", position, ','), "");
    EXPECT_EQ(position, 4u);
    position = 0; // read as the first position
    EXPECT_EQ(NextToken("a,b", position, ','), "a");
    EXPECT_EQ(position, 3u);
}

TEST(IsLocalAddressTest, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"about:blank", true},
        {"About:Blank", true},
        {"BLANK", true},
        {"file:///tmp/page.htm", true},
        {"/tmp/~3E8.htm", true},
        {"C:\\Documents\\page.htm", true},
        {"http://LocalHost:8080/feed", true},
        {"https://www.example.com/", false},
        {"about:blank#x", false},
        {"blanket", false},
        {"C:", false},
        {"feed://example.com/rss", false},
    };
    for (const auto& [address, local] : cases) {
        EXPECT_EQ(IsLocalAddress(address), local) << address;
    }
}

TEST(IsFeedAddressTest, WebAndFeedAddressesInAnyCase) {
    for (const char* address : {"http://e.com/rss", "HTTPS://e.com/", "feed://e.com/rss",
                                "Feed:https://e.com/rss", "feed:e.com"})
        EXPECT_TRUE(IsFeedAddress(address)) << address;
    for (const char* address : {"", " http://e.com/", "ftp://e.com/", "/tmp/feed.xml",
                                "file:///tmp/feed.xml", "feeds.xml"})
        EXPECT_FALSE(IsFeedAddress(address)) << address;
}

TEST(IsFavoriteAddressTest, WebAndFtpAddressesWithoutControlCharacters) {
    for (const char* address : {"http://e.com/", " HTTPS://e.com/x ", "ftp://e.com/file"})
        EXPECT_TRUE(IsFavoriteAddress(address)) << address;
    for (const char* address : {"", "   ", "javascript:alert(1)", "file:///etc/passwd",
                                "e.com", "http://e.com/\nx", "http://e.com/\x7f"})
        EXPECT_FALSE(IsFavoriteAddress(address)) << address;
}

TEST(TextHelpersTest, RemoveInvalidFileCharsAndReplaceChar) {
    EXPECT_EQ(RemoveInvalidFileChars("a\"b*c/d:e<f>g?h\\i|j k.txt"), "abcdefghij k.txt");
    EXPECT_EQ(RemoveInvalidFileChars("新闻: 今天?"), "新闻 今天");
    EXPECT_EQ(ReplaceChar("a\\b\\c", '\\', '/'), "a/b/c");
}

// The ASCII-only comparisons the addresses, schemes and kind words go through.
TEST(TextHelpersTest, NoCaseComparisonsFoldOnlyAsciiLetters) {
    struct Case {
        std::string_view text, other;
        bool equals, startsWith;
        std::size_t found;
    };
    constexpr auto npos = std::string_view::npos;
    const Case cases[] = {
        {"HTTP://Example.org", "http://", false, true, 0},
        {"rss", "RSS", true, true, 0},
        {"rs", "rss", false, false, npos},
        {"", "", true, true, 0},
        {"anything", "", false, true, 0},
        {"École", "école", false, false, npos}, // only A-Z fold
        {"a[b", "A{B", false, false, npos},     // '[' and '{' differ by the case bit
        {"The Refusal Text", "refusal", false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.other));
        EXPECT_EQ(EqualsNoCase(c.text, c.other), c.equals);
        EXPECT_EQ(StartsWithNoCase(c.text, c.other), c.startsWith);
        EXPECT_EQ(FindNoCase(c.text, c.other), c.found);
    }
}

// Feed links that reach a browser tab or the desktop: web and ftp addresses only.
TEST(TextHelpersTest, OnlyWebAndFtpFeedLinksAreOpened) {
    for (std::string_view link : {"http://a.example/", "HTTPS://a.example/x?y#z",
                                  " \tftp://files.example/f.txt\n", "Ftp://a"})
        EXPECT_TRUE(IsOpenableFeedLink(link)) << link;
    for (std::string_view link :
         {"", "javascript:alert(1)", " JavaScript:alert(1)", "java\tscript:alert(1)",
          "data:text/html;base64,PHNjcmlwdD4=", "file:///etc/passwd", "vbscript:x",
          "feed:http://a.example/", "mailto:a@example.com", "/etc/passwd", "www.example.com",
          "about:blank", "http:/a", "ftps://a"})
        EXPECT_FALSE(IsOpenableFeedLink(link)) << link;

    EXPECT_EQ(RefusedLinkText(" javascript:x "),
              "Link not opened: only http, https and ftp links are opened (javascript:x)");
    // A long link is cut before a character, not inside one.
    const std::string longLink = "data:" + std::string(74, 'a') + "\xC3\xA4" + "tail";
    const std::string text = RefusedLinkText(longLink);
    EXPECT_NE(text.find("(data:" + std::string(74, 'a') + "...)"), std::string::npos) << text;
}

TEST(TextHelpersTest, HttpAddressesTrimmingAndReplacing) {
    for (std::string_view address : {"http://a", "HTTPS://a", "Http://"})
        EXPECT_TRUE(IsHttpAddress(address)) << address;
    // Only a prefix counts: an address that merely contains "http://" is not one, and blanks
    // in front are the caller's to trim.
    for (std::string_view address :
         {"", "http:/", "ftp://a", "file:///tmp/http://x", " http://a", "feed:http://a"})
        EXPECT_FALSE(IsHttpAddress(address)) << address;

    EXPECT_EQ(TrimBlanks(" \t\r\n\x01 a b \x1f "), "a b");
    EXPECT_EQ(TrimBlanks("\xC2\xA0x"), "\xC2\xA0x"); // bytes above ' ' stay
    EXPECT_EQ(TrimBlanks("   "), "");

    EXPECT_EQ(ReplaceAll("a&amp;b&amp;&amp;", "&amp;", "&"), "a&b&&");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa"); // replaced text is not searched again
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(TextHelpersTest, ContainsTextIgnoresCase) {
    EXPECT_TRUE(ContainsText("http://", "Run Http://blog/post"));
    EXPECT_FALSE(ContainsText("https://", "http://example.com"));
    EXPECT_TRUE(ContainsText("ÉCOLE", "une école"));
    EXPECT_TRUE(ContainsText("新闻", "今日新闻"));
    EXPECT_FALSE(ContainsText("", "anything"));
    EXPECT_EQ(BoolToInt(true), 1);
    EXPECT_EQ(BoolToInt(false), 0);
}

TEST(WideToAnsiTest, PrecomposesAndDropsLooseMarks) {
    EXPECT_EQ(WideToAnsi(u""), "");
    EXPECT_EQ(WideToAnsi(u"plain"), "plain");
    EXPECT_EQ(WideToAnsi(u"e\u0301cole"), "\u00E9cole"); // composed
    EXPECT_EQ(WideToAnsi(u"\u00E9cole"), "\u00E9cole");  // already composed
    EXPECT_EQ(WideToAnsi(u"q\u0303"), "q");              // no composed form
    EXPECT_EQ(WideToAnsi(u"\u4E2D\u6587"), "\u4E2D\u6587");
    EXPECT_EQ(WideToAnsi(u"\U0001F600"), "\U0001F600");                      // surrogate pair
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800)) + u"x"), "?x"); // unpaired
    EXPECT_EQ(WideToAnsi(u"\u0E01\u0E34"), "\u0E01\u0E34");                  // Thai vowel kept
}

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-text-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(FileHelpersTest, FileDateOfGivesTheLastWriteTimeOrTheDefault) {
    const std::string file = (dir_ / "page.htm").string();
    WriteFileAtomically(file, "x");
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_NEAR(FileDateOf(file, -1), FromUnixTimeLocal(1700000000), 1e-9);
    EXPECT_EQ(FileDateOf((dir_ / "missing").string(), 42.5), 42.5);
    EXPECT_EQ(FileDateOf(dir_.string(), 7.0), 7.0); // a folder is not a file
    EXPECT_EQ(WindowsVersionName(), "");
    EXPECT_EQ(SystemTempPath(), TempFolder());
    EXPECT_EQ(SystemTempPath().back(), '/');
}

// RunProgram hands its argument to the desktop opener as one argument, never through a
// shell. A stand-in opener earlier on PATH records what it was given.
TEST_F(FileHelpersTest, RunProgramPassesTheAddressAsOneArgument) {
    const std::filesystem::path opener = dir_ / "xdg-open";
    const std::filesystem::path record = dir_ / "args.txt";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".tmp'\nmv '"
               << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (dir_.string() + ":" + savedPath).c_str(), 1);

    const std::string address = "http://example.com/a b;$(touch x)&c=1";
    const bool started = RunProgram(address);
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(started);
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadWholeFile(record.string()).value_or("<none>"), "1\n" + address + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));

    // A name that starts with '-' must not read as an option of the opener.
    std::filesystem::remove(record);
    ::setenv("PATH", (dir_.string() + ":" + savedPath).c_str(), 1);
    const bool startedDash = RunProgram("--help");
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(startedDash);
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadWholeFile(record.string()).value_or("<none>"), "1\n./--help\n");
}

TEST_F(FileHelpersTest, RunProgramReportsWhatCannotStart) {
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", dir_.string().c_str(), 1); // no opener here
    const bool started = RunProgram("http://example.com/");
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_FALSE(started);
    EXPECT_FALSE(RunProgram(""));
}

TEST(XmlTextTest, EscapesAndSplitsCDataSections) {
    EXPECT_EQ(EscapeXmlText("a < b & c > \"d\""), "a &lt; b &amp; c &gt; \"d\"");
    EXPECT_EQ(XmlCData(""), "<![CDATA[]]>");
    EXPECT_EQ(XmlCData("x ]]> y ]]>"), "<![CDATA[x ]]]]><![CDATA[> y ]]]]><![CDATA[>]]>");
}

} // namespace
} // namespace tw
