// The e-mail, bookmarking, furl and blog addresses, with titles that would break an address
// put together without encoding.
#include "app/text_helpers.h"
#include "sharing/share_address.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace tw {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Undoes MailtoEncode, so that a test can read the message as the mail program shows it.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of `name` in a "mailto:" or web address's query, still encoded.
std::string QueryValue(std::string_view address, std::string_view name) {
    const std::size_t query = address.find('?');
    if (query == std::string_view::npos)
        return "<no query>";
    std::string_view rest = address.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name)
            return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return "<missing>";
}

// Titles that cut or corrupt an address when put in as they are.
const char* const kHostileTitles[] = {
    "Q&A: 50% off #1?",
    "say \"hi\" & 'bye'",
    "line one\r\nBcc: victim@example.com",
    "a=b&body=injected",
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98 100%",
    "%TITLE% %LINK% %25",
};

TEST(ShareAddress, UrlEncodingKeepsItsSetAndEncodesEverythingElse) {
    EXPECT_EQ(URLEncode("Az09!$'()*-.@_"), "Az09!$'()*-.@_");
    EXPECT_EQ(URLEncode("a b"), "a+b");
    EXPECT_EQ(URLEncode("&#?%/:=+~"), "%26%23%3f%25%2f%3a%3d%2b%7e");
    // Chinese text as its UTF-8 bytes.
    EXPECT_EQ(URLEncode("\xE4\xB8\xAD"), "%e4%b8%ad");
    EXPECT_EQ(URLEncode("\r\n"), "%0d%0a");
}

TEST(ShareAddress, ItemEmailHasTheSubjectBodyAndLayoutOfTheMessage) {
    const TShareTexts texts;
    const std::string address =
        EmailNewsAddress(texts, "Title &amp; more", "http://example.com/a?x=1&y=2",
                         "<p>First<Br>second &amp;amp; third</p>\r\nlast");
    EXPECT_THAT(address, StartsWith("mailto:?subject="));
    EXPECT_EQ(PercentDecode(QueryValue(address, "subject")),
              "Recommend news\xEF\xBC\x9ATitle &amp; more");
    const std::string body = PercentDecode(QueryValue(address, "body"));
    EXPECT_EQ(body, "\r\nTitle: Title & more\r\n    First\r\nsecond & third\r\nlast\r\n"
                    "URL: http://example.com/a?x=1&y=2\r\n\r\n\r\n\r\n\r\n" +
                        std::string(73, '=') + "\r\nTidewire reader https://www.tidewire.org/\r\n" +
                        std::string(73, '='));
    // The link's "&" is encoded once, so the address has exactly the two fields.
    EXPECT_THAT(address, HasSubstr("x%3d1%26y%3d2"));
}

TEST(ShareAddress, HostileTitlesStayInsideTheirFields) {
    const TShareTexts texts;
    for (const char* title : kHostileTitles) {
        SCOPED_TRACE(title);
        for (const std::string& address :
             {EmailNewsAddress(texts, title, "http://example.com/?a=1&b=2", title),
              EmailFeedAddress(texts, title, "http://example.com/feed")}) {
            // Only the two fields, and nothing that is not part of a percent-encoding.
            const std::string query = address.substr(address.find('?') + 1);
            EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 1);
            EXPECT_EQ(query.find_first_of("#? \"'\r\n"), std::string::npos);
            // The subject is one line: a line break of the title became a blank.
            const std::string subject = PercentDecode(QueryValue(address, "subject"));
            EXPECT_EQ(subject.find_first_of("\r\n"), std::string::npos);
            EXPECT_THAT(PercentDecode(QueryValue(address, "body")),
                        HasSubstr(std::string_view(title).substr(0, 8)));
        }
    }
}

TEST(ShareAddress, DescriptionIsCutAtTheLimitWithoutSplittingACharacter) {
    const TShareTexts texts;
    struct Case {
        std::string description;
        std::string expectedStart; // the body text after the title line
        std::size_t kept;          // bytes of description kept, before "......"
    } cases[] = {
        {std::string(2000, 'x'), "\r\n    ", 1024},
        {std::string(1024, 'y'), "\r\n    ", 1024},
        // The 1024th byte starts a three-byte character: the character is kept whole.
        {std::string(1023, 'z') + "\xE4\xB8\xAD\xE6\x96\x87", "\r\n    ", 1026},
        // A Chinese first line brings its own indent.
        {"\xE3\x80\x80\xE4\xB8\xAD", "\r\n\xE3\x80\x80", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.size());
        const std::string body = EmailNewsBody(texts, "T", "http://e/", c.description);
        const std::string afterTitle = body.substr(std::string("\r\nTitle: T").size());
        EXPECT_THAT(afterTitle, StartsWith(c.expectedStart));
        const std::size_t start = c.expectedStart.starts_with("\r\n    ") ? 6 : 2;
        const std::size_t urlLine = afterTitle.find("\r\nURL: ");
        std::string kept = afterTitle.substr(start, urlLine - start);
        const bool cut = kept.ends_with("......");
        EXPECT_EQ(cut, c.description.size() > kEmailDescriptionLimit);
        if (cut)
            kept.resize(kept.size() - 6);
        EXPECT_EQ(kept.size(), c.kept);
    }
}

TEST(ShareAddress, PageEmailHasNoDescriptionAndFeedEmailNamesTheFeed) {
    const TShareTexts texts;
    const std::string page =
        PercentDecode(QueryValue(EmailNewsAddress(texts, "Page", "http://e.com/", ""), "body"));
    EXPECT_THAT(page, StartsWith("\r\nTitle: Page\r\n    \r\nURL: http://e.com/\r\n"));
    const std::string feed = EmailFeedAddress(texts, "News &amp; Views", "http://e.com/rss");
    EXPECT_EQ(PercentDecode(QueryValue(feed, "subject")),
              "Recommend RSS feed\xEF\xBC\x9ANews &amp; Views");
    EXPECT_THAT(PercentDecode(QueryValue(feed, "body")),
                StartsWith("RSS Feed: News & Views http://e.com/rss\r\n\r\n\r\n\r\n\r\n==="));
    EXPECT_EQ(NewEmailAddress(), "mailto:?subject=subject");
    EXPECT_EQ(SuggestionAddress(texts), "mailto:support@tidewire.org?subject=suggest");
}

TEST(ShareAddress, BookmarkingAndFurlFromBaseAddressOrTemplate) {
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87 news";
    struct Case {
        std::string address, expected;
    } cases[] = {
        {BookmarkAddress("https://bookmarks.example/", chinese, "http://e.com/?a=1&b=2"),
         "https://bookmarks.example/post?url=http%3a%2f%2fe.com%2f%3fa%3d1%26b%3d2"
         "&title=%e4%b8%ad%e6%96%87+news"},
        {FurlAddress(" https://furl.example/ ", "Q&A #1", "http://e.com/x"),
         "https://furl.example/storeIt.jsp?t=Q%26A+%231&u=http%3a%2f%2fe.com%2fx"},
        {BookmarkAddress("https://pinboard.in/add?url=%LINK%&title=%TITLE%", "50% & more",
                         "http://e.com/"),
         "https://pinboard.in/add?url=http%3a%2f%2fe.com%2f&title=50%25+%26+more"},
        {FurlAddress("https://www.diigo.com/post?url=%LINK%&title=%TITLE%", "a?b=c",
                     "http://e.com/#x"),
         "https://www.diigo.com/post?url=http%3a%2f%2fe.com%2f%23x&title=a%3fb%3dc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.address, c.expected);
}

TEST(ShareAddress, BlogVariablesAreFilledEncodedAndNeverTwice) {
    struct Case {
        std::string command, title, expected;
    } cases[] = {
        {"https://blog.example/post", "T", "https://blog.example/post"},
        {"https://s.example/share?text=%TITLE%+%LINK%&again=%TITLE%", "A&B",
         "https://s.example/share?text=A%26B+http%3a%2f%2fe.com%2f&again=A%26B"},
        // A value that looks like a variable is not filled again; other words stay.
        {"https://s.example/?t=%TITLE%&l=%LINK%&u=%URL%&x=%title%", "%LINK%",
         "https://s.example/?t=%25LINK%25&l=http%3a%2f%2fe.com%2f&u=%URL%&x=%title%"},
        // A title cannot move the template to another host.
        {"https://%TITLE%.example/", "evil.com/x?", "https://evil.com%2fx%3f.example/"},
        {"https://w.example/p?s=%TEXT%&a=%AUTHOR%", "T",
         "https://w.example/p?s=%3cb%3eHi%3c%2fb%3e&a=Ann+%22A%22+%e4%b8%ad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillBlogCommand(c.command, c.title, "http://e.com/", "<b>Hi</b>",
                                  "Ann \"A\" \xE4\xB8\xAD"),
                  c.expected);
}

TEST(ShareAddress, OnlyWebAddressesAreOpened) {
    EXPECT_TRUE(IsOpenableShareAddress("https://e.com/"));
    EXPECT_TRUE(IsOpenableShareAddress("  HTTP://e.com/"));
    for (const char* refused :
         {"javascript:alert(1)", "file:///etc/passwd", "/etc/passwd", "", "mailto:a@b", "e.com"})
        EXPECT_FALSE(IsOpenableShareAddress(refused)) << refused;
}

} // namespace
} // namespace tw
