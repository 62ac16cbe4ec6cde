// Feed classification, field extraction, item reading and re-emission.
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "feeds/feed_regex.h"
#include "feeds/outline_attribute.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <random>
#include <thread>

namespace tw {
namespace {

// Reads a test data file and decodes it with DecodeFeedText, so the parser tests work on UTF-8. A
// missing file is reported and gives an empty text.
std::string Fixture(const std::string& name) {
    const auto bytes = ReadWholeFile(std::string(TW_TEST_DATA_DIR) + "/feeds/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return DecodeFeedText(bytes.value_or("")).text;
}

// Only the three XML dialects that are read by patterns have a record. Each record must know its
// own dialect.
TEST(FeedPatterns, RecordsAreFoundByDialectAndEveryPatternCompiles) {
    for (const TFeedDialect dialect : {TFeedDialect::Rss, TFeedDialect::Atom, TFeedDialect::Rdf}) {
        ASSERT_NE(FindPatterns(dialect), nullptr) << FeedDialectName(dialect);
        EXPECT_EQ(FindPatterns(dialect)->Dialect, dialect);
    }
    // These dialects are classified but have no pattern record, so FindPatterns gives nullptr for
    // them.
    for (const TFeedDialect dialect :
         {TFeedDialect::Google, TFeedDialect::Baidu, TFeedDialect::Outline})
        EXPECT_EQ(FindPatterns(dialect), nullptr) << FeedDialectName(dialect);
    for (const TRegExprRec& record : PatternList()) {
        for (const std::string* pattern :
             {&record.reChannelTitle, &record.reChannelLink, &record.reChannelDescription,
              &record.reChannelLanguage, &record.reChannelPubDate, &record.reChannelModified,
              &record.reItem, &record.reItemTitle, &record.reItemLink, &record.reItemAuthor,
              &record.reItemDescription, &record.reItemDate, &record.reItemCategory}) {
            // FeedRegex::Get compiles through the shared cache, so a pattern that does not compile
            // would throw here and not during parsing.
            EXPECT_NO_THROW(FeedRegex::Get(*pattern)) << *pattern;
        }
    }
}

// The address is checked first: a search page address decides the dialect whatever the body is, in
// any letter case. After that, the root element is read past a BOM, the declaration, comments,
// processing instructions and a DOCTYPE with an internal subset. Anything that is not recognised,
// HTML and plain text included, falls back to RSS.
TEST(FeedClassification, ByAddressThenByRootElement) {
    struct Case {
        const char* address;
        const char* text;
        bool outlineAsRss;
        const char* kind;
    } cases[] = {
        {"http://www.baidu.com/s?wd=tide", "<feed>", false, "baidu"},
        {"HTTPS://WWW.BAIDU.COM/s?wd=tide", "<feed>", false, "baidu"},
        {"https://www.google.com/search?q=tide", "<rss/>", false, "google"},
        {"", "<feed xmlns='http://www.w3.org/2005/Atom'><entry/></feed>", false, "atom"},
        {"", "<?xml version='1.0' encoding='utf-8'?>\n<feed>", false, "atom"},
        {"",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- made by hand --><?xml-stylesheet href='a'?>"
         "<!DOCTYPE feed [<!ENTITY x \"<y>\">]>\n<atom:feed>",
         false, "atom"},
        {"", "<?xml version=\"1.0\"?><rdf:RDF><channel/></rdf:RDF>", false, "rdf"},
        {"", "<opml><body><outline/></body></opml>", false, ""},
        {"", "<opml><body><outline/></body></opml>", true, "rss"},
        {"", "<rss version='2.0'><channel/></rss>", false, "rss"},
        {"", "<!DOCTYPE html><html><feed></feed></html>", false, "rss"},
        {"", "plain text, no markup", false, "rss"},
    };
    // An outline gets the empty name unless outlineAsRss is set, in which case it counts as RSS.
    for (const Case& c : cases)
        EXPECT_EQ(FeedDialectName(ClassifyFeedText(c.address, c.text, c.outlineAsRss)), c.kind)
            << c.text;
    // Leading spaces and comments are skipped, and the prefix stays part of the name.
    EXPECT_EQ(RootElementName("  <!-- c --> <rdf:RDF a='1'>"), "rdf:RDF");
    // A comment that is never closed leaves no root, and neither does an empty text.
    EXPECT_EQ(RootElementName("<!-- never closed"), "");
    EXPECT_EQ(RootElementName(""), "");
}

// UnwrapCDATA returns the content of the first section. Sections that touch are joined, but a
// space between them ends the joining. A section that is never closed leaves the text untouched.
TEST(FeedFields, CDATAAndTags) {
    EXPECT_EQ(UnwrapCDATA("before <![CDATA[inside]]> after"), "inside");
    // Sections that follow each other directly are one text: that is how "]]>" is written.
    EXPECT_EQ(UnwrapCDATA("<![CDATA[one]]><![CDATA[two]]>"), "onetwo");
    // The worked case: "a ]]" followed by "> b" joins into "a ]]> b".
    EXPECT_EQ(UnwrapCDATA("<![CDATA[a ]]]]><![CDATA[> b]]>"), "a ]]> b");
    EXPECT_EQ(UnwrapCDATA("<![CDATA[one]]> <![CDATA[two]]>"), "one");
    EXPECT_EQ(UnwrapCDATA("<![CDATA[never closed"), "<![CDATA[never closed");
    EXPECT_EQ(UnwrapCDATA("no section"), "no section");
    // Each tag is dropped with its brackets: "a ", "bold", " " and "c" join into "a bold c".
    EXPECT_EQ(StripTags("a <b>bold</b> <br/>c"), "a bold c");
    // A "<" with no ">" after it stays text.
    EXPECT_EQ(StripTags("x < y and no close"), "x < y and no close");
    // A tag may run over several lines.
    EXPECT_EQ(StripTags("<a\nhref='1'>multi-line tag</a>"), "multi-line tag");
}

// The third argument caps the highest group that is looked at. With 2, whichever element comes
// first in the text gives the value.
TEST(FeedFields, ExtractFieldPrefersTheHighestGroupAndTheFirstNonEmptyValue) {
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    // The author element comes first, so it wins over dc:creator.
    EXPECT_EQ(ExtractField(rss.reItemAuthor, "<dc:creator>C</dc:creator><author>A</author>", 2),
              "C");
    EXPECT_EQ(ExtractField(rss.reItemAuthor, "<author>A</author><dc:creator>C</dc:creator>", 2),
              "A");
    // Group 1 of the author pattern is the whole element.
    EXPECT_EQ(ExtractField(rss.reItemAuthor, "<author>A</author>", 1), "A");
    // A group limit the pattern never reaches gives an empty string.
    EXPECT_EQ(ExtractField(rss.reItemAuthor, "<author>A</author>", 3), "");
    // An empty first value lets a later match give the field.
    EXPECT_EQ(ExtractField(rss.reItemTitle, "<title></title><title>T</title>", 1), "T");
    // An empty pattern, or one that does not compile, gives an empty string instead of throwing.
    EXPECT_EQ(ExtractField("", "<title>T</title>", 1), "");
    EXPECT_EQ(ExtractField("(unclosed", "<title>T</title>", 1), "");

    const TRegExprRec& atom = *FindPatterns(TFeedDialect::Atom);
    // Both orders pick the second link. So neither the type attribute alone nor document order
    // alone makes the choice here.
    EXPECT_EQ(ExtractField(
                  atom.reItemLink,
                  "<link href=\"http://a/1\"/><link href=\"http://a/2\" type=\"text/html\"/>", 1),
              "http://a/2");
    EXPECT_EQ(ExtractField(
                  atom.reItemLink,
                  "<link href=\"http://a/1\" type=\"text/html\"/><link href=\"http://a/2\"/>", 1),
              "http://a/2");
}

TEST(FeedItems, RssItemsReadEveryFieldInFeedOrder) {
    const std::string text = Fixture("rss2.xml");
    ASSERT_EQ(FeedDialectName(ClassifyFeedText("", text, false)), "rss");
    // The feed's address is passed so that relative links resolve against it.
    const auto items =
        ParseFeedItems(*FindPatterns(TFeedDialect::Rss), text, "http://news.example.org/feed/rss");
    ASSERT_EQ(items.size(), 5u);

    const TItemFields& first = items[0];
    EXPECT_EQ(first.title, "First light & tide"); // CDATA content, tags stripped
    EXPECT_EQ(first.link, "http://news.example.org/items/1?a=1&b=2");
    EXPECT_EQ(first.author, "mara@example.org (Mara Quist)");
    EXPECT_EQ(first.category, "Weather");
    // The description is kept as written, with its entities still encoded, unlike titles.
    EXPECT_EQ(first.description, "&lt;p&gt;Calm water.&lt;/p&gt;");
    EXPECT_EQ(first.dateText, "Tue, 10 Jun 2003 04:00:00 GMT");
    // The enclosure is the whole element exactly as written.
    EXPECT_EQ(
        first.enclosure,
        "<enclosure url=\"http://news.example.org/a.mp3\" length=\"12\" type=\"audio/mpeg\"/>");

    const TItemFields& second = items[1];
    EXPECT_EQ(second.link, "http://news.example.org/items/2"); // from the guid
    EXPECT_EQ(second.author, "Ola Brandt");                    // dc:creator
    EXPECT_EQ(second.dateText, "2003-06-10T04:00:00+02:00");   // dc:date
    EXPECT_EQ(second.description, "<p>Second</p>");

    // This item has no title, so one is taken from its description.
    EXPECT_EQ(items[2].title, "An item without a title takes one from here.");
    // A guid that is no permanent link does not replace the link; relative links resolve.
    EXPECT_EQ(items[4].link, "http://news.example.org/items/5");

    // The channel's title has its entity decoded, like item titles.
    const TChannelFields channel = ParseChannelFields(*FindPatterns(TFeedDialect::Rss), text);
    EXPECT_EQ(channel.title, "Harbour & Tide News");
    EXPECT_EQ(channel.link, "http://news.example.org/");
    EXPECT_EQ(channel.description, "Daily notes from the harbour");
}

TEST(FeedItems, TitlesLoseMarkupAndLineBreaksAndDecodeEntities) {
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    // Titles are decoded twice, "&amp;amp;" → "&amp;" → "&". Tags are stripped, and "\r\n "
    // between words becomes one space.
    EXPECT_EQ(ParseItemFields(
                  rss, "<item><title>A <b>bold</b>\r\n move &amp;amp; &eacute;</title></item>")
                  .title,
              "A bold move & é");
    // A CDATA section inside the title joins the text around it.
    EXPECT_EQ(ParseItemFields(rss, "<item><title>x<![CDATA[kept]]>too</title></item>").title,
              "xkepttoo");
    // Links lose the spaces and line breaks around them.
    EXPECT_EQ(
        ParseItemFields(rss, "<item><link>  http://a/1\n </link><title>t</title></item>").link,
        "http://a/1");
    // A guid marked isPermaLink='false' gives no link, while "true" makes the guid the link.
    EXPECT_EQ(ParseItemFields(rss, "<item><guid isPermaLink='false'>http://a/g</guid></item>").link,
              "");
    EXPECT_EQ(
        ParseItemFields(rss, "<item><guid isPermaLink=\"true\">http://a/g</guid></item>").link,
        "http://a/g");
}

// Markup that only appears after decoding is stripped too. A script element goes with its code,
// and a comment goes whole.
TEST(FeedItems, TitlesArePlainTextAfterDecoding) {
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    const struct {
        const char* rawTitle;
        const char* title;
    } cases[] = {
        {"&lt;b&gt;Bold&lt;/b&gt; claim", "Bold claim"},
        {"<![CDATA[<i>Tilted</i> <a href=\"x\">view</a>]]>", "Tilted view"},
        {"a &lt; b and c &gt; d", "a < b and c > d"},
        {"<![CDATA[a < b]]>", "a < b"},
        {"x &lt;script&gt;alert(1)&lt;/script&gt;y", "x y"},
        {"&lt;!-- note --&gt;Kept &amp;lt;tag&amp;gt;", "Kept"},
        {"5 &lt;10", "5 <10"},
        // CDATA sections and the text around them are one title; the layout around goes.
        {"<![CDATA[a]]> b", "a b"},
        {"<![CDATA[one]]> <![CDATA[two]]>", "one two"},
        {"A &amp; <![CDATA[<b>B</b>]]> &amp; C", "A & B & C"},
        {"\n    <![CDATA[Padded]]>\n  ", "Padded"},
        {"<![CDATA[a ]]]]><![CDATA[> b]]>", "a ]]> b"},
        {"text <![CDATA[never closed", "text <![CDATA[never closed"},
    };
    // Each raw title is wrapped in an item element before parsing.
    for (const auto& c : cases)
        EXPECT_EQ(
            ParseItemFields(rss, std::string("<item><title>") + c.rawTitle + "</title></item>")
                .title,
            c.title)
            << c.rawTitle;
    // Channel titles and Atom titles read the same way.
    EXPECT_EQ(ParseChannelFields(rss, "<rss><channel><title><![CDATA[Tide]]> &amp; "
                                      "<![CDATA[Log]]></title></channel></rss>")
                  .title,
              "Tide & Log");
    // An Atom title of type html is read the same way.
    EXPECT_EQ(ParseItemFields(*FindPatterns(TFeedDialect::Atom),
                              "<entry><title type='html'><![CDATA[a]]> b</title></entry>")
                  .title,
              "a b");
    // Re-emission writes the joined title out again as one CDATA section.
    EXPECT_EQ(
        ReEmitAsRss("<rss><channel><item><title><![CDATA[a]]> b</title></item></channel></rss>",
                    TFeedDialect::Rss, 0)
                .find("<title><![CDATA[a b]]></title>") != std::string::npos,
        true);
}

// The title falls back first to the description's text (decoded, tags stripped, spaces collapsed,
// then shortened with "…"), then to the link, and otherwise stays empty. A title that is only
// blank counts as missing.
TEST(FeedItems, ItemsWithoutTitleTakeOneFromDescriptionOrLink) {
    const struct {
        std::string item;
        std::string title;
    } cases[] = {
        {"<item><description>&lt;p&gt;Short &amp;amp; &lt;b&gt;plain&lt;/b&gt;\n "
         "text&lt;/p&gt;</description><link>http://a/1</link></item>",
         "Short & plain text"},
        {"<item><description><![CDATA[<p>Raw <i>markup</i> &eacute;</p>]]></description></item>",
         "Raw markup \xC3\xA9"},
        // Cut at the last word that ends before the limit.
        {"<item><description>Harbour works start on Monday and the northern quay stays closed "
         "to every vessel until the end of the month</description></item>",
         "Harbour works start on Monday and the northern quay stays closed to every "
         "vessel\u2026"},
        {"<item><title> </title><link>http://a/only-link</link></item>", "http://a/only-link"},
        // A description without any text counts as none.
        {"<item><description>&lt;img src=x&gt;</description><link>http://a/2</link></item>",
         "http://a/2"},
        {"<item><category>c</category></item>", ""},
    };
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    for (const auto& c : cases)
        EXPECT_EQ(ParseItemFields(rss, c.item).title, c.title) << c.item;

    // One long word is cut inside, between characters and not inside their UTF-8 bytes.
    std::string word;
    for (int i = 0; i < 50; ++i)
        word += "\xC3\xA9"; // 50 characters in 100 bytes
    // word+word is 100 characters in 200 bytes. The title keeps 50 + 30 = 80 characters, which is
    // 160 bytes, and then "…".
    EXPECT_EQ(TitleFromDescription(word + word), word + word.substr(0, 60) + "\u2026");
}

TEST(FeedItems, HostileTextStaysText) {
    const std::string text = Fixture("hostile.xml");
    // The base address would resolve a relative link, but the hostile link is already absolute.
    const auto items =
        ParseFeedItems(*FindPatterns(TFeedDialect::Rss), text, "http://h.example.org/");
    ASSERT_EQ(items.size(), 1u);
    // Decoded markup is removed from the title, a script element with its code.
    EXPECT_EQ(items[0].title, "\"quoted\" \\ back");
    EXPECT_EQ(items[0].link, "javascript:alert(1)"); // absolute; never resolved or run here
    // The description keeps the markup as text, and nothing in it is removed.
    EXPECT_EQ(items[0].description, "<img src=x onerror=alert(1)> a ");
}

TEST(FeedItems, AtomEntriesUseTheAlternateLinkPublishedDateAndAuthorName) {
    const std::string text = Fixture("atom.xml");
    ASSERT_EQ(FeedDialectName(ClassifyFeedText("", text, false)), "atom");
    const TRegExprRec& atom = *FindPatterns(TFeedDialect::Atom);
    const auto items = ParseFeedItems(atom, text, "http://log.example.org/feed.atom");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Entry with several links");
    // Of the entry's several links, the alternate one is chosen.
    EXPECT_EQ(items[0].link, "http://log.example.org/2003/06/entry-1");
    // The author's name has its entity decoded.
    EXPECT_EQ(items[0].author, "Jun & Co");
    EXPECT_EQ(items[0].dateText, "2003-06-10T04:00:00-05:00");
    EXPECT_EQ(items[0].description, "&lt;p&gt;Summary&lt;/p&gt;");
    EXPECT_EQ(items[1].link, "http://log.example.org/entries/2.html");
    EXPECT_EQ(items[1].dateText, "2003-06-10T04:00Z");
    // A missing author, like a missing enclosure, is an empty string, never a failure.
    EXPECT_EQ(items[1].author, "");
    EXPECT_EQ(items[1].enclosure, "");

    const TChannelFields channel = ParseChannelFields(atom, text);
    EXPECT_EQ(channel.title, "Tide Log");
    EXPECT_EQ(channel.link, "http://log.example.org/");

    // An edit link is passed over for a later plain one, and a typed alternate wins over a plain
    // link. With neither, replies comes before self. An encoded "&amp;" in href is decoded.
    struct LinkCase {
        const char* entry;
        const char* link;
    } links[] = {
        {"<link rel='edit' href='http://a/edit'/><link href='http://a/page'/>", "http://a/page"},
        {"<link href='http://a/plain'/><link rel='alternate' type='text/html' "
         "href='http://a/html'/>",
         "http://a/html"},
        {"<link rel='replies' href='http://a/c'/><link rel='self' href='http://a/s'/>",
         "http://a/c"},
        {"<link rel=\"alternate\" href=\"http://a/x?p=1&amp;q=2\"/>", "http://a/x?p=1&q=2"},
    };
    for (const LinkCase& c : links)
        EXPECT_EQ(ParseItemFields(atom, std::string("<entry>") + c.entry + "</entry>").link, c.link)
            << c.entry;
    // issued is used as the date when nothing else is given. When updated and modified both
    // appear, updated comes first here and wins.
    EXPECT_EQ(ParseItemFields(atom, "<entry><issued>2003-06-10</issued></entry>").dateText,
              "2003-06-10");
    EXPECT_EQ(
        ParseItemFields(atom, "<entry><updated>U</updated><modified>M</modified></entry>").dateText,
        "U");
}

// An Atom summary becomes the description and full content becomes content. Content alone becomes
// the description. Content equal to the summary, or one with only a src, is dropped. Categories
// take the label, else the term, else the element text, and are joined with ", " once each.
TEST(FeedItems, AtomEntriesKeepTheirSummaryTheirFullContentAndEveryCategory) {
    const TRegExprRec& atom = *FindPatterns(TFeedDialect::Atom);
    struct Case {
        const char* entry;
        const char* description;
        const char* content;
        const char* category;
    } cases[] = {
        // The summary is the list's text and the full text the page's, in either order.
        {"<summary>Short</summary><content type='html'>Full text</content>", "Short", "Full text",
         ""},
        {"<content type='html'><![CDATA[<p>Full</p>]]></content><summary>Short</summary>",
         "Short", "<p>Full</p>", ""},
        // Only a full text: it is the description, with no second copy.
        {"<content type='html'>Only full</content>", "Only full", "", ""},
        {"<summary>Same</summary><content>Same</content>", "Same", "", ""},
        // Without content (or with only a link to it) the summary is kept.
        {"<summary>Only summary</summary>", "Only summary", "", ""},
        {"<content src='http://a/full'/><summary>Short</summary>", "Short", "", ""},
        // A contributor is no content.
        {"<contributor><name>C</name></contributor><summary>S</summary>", "S", "", ""},
        // Categories are attributes: the label, else the term, all of them.
        {"<category term='tech'/><category term='x' label='Science'/><category>plain</category>",
         "", "", "tech, Science, plain"},
        {"<category scheme='s' term='one'></category><category term='one'/>", "", "", "one"},
    };
    for (const Case& c : cases) {
        const TItemFields fields =
            ParseItemFields(atom, std::string("<entry>") + c.entry + "</entry>");
        EXPECT_EQ(fields.description, c.description) << c.entry;
        EXPECT_EQ(fields.content, c.content) << c.entry;
        EXPECT_EQ(fields.category, c.category) << c.entry;
    }
}

// content:encoded in RSS and RDF, and content_html in JSON feeds, are kept beside the description.
// Where only the full text exists it becomes the description, and a blank full text is ignored.
TEST(FeedItems, RssAndJsonItemsKeepTheirFullTextBesideTheDescription) {
    struct Case {
        const char* feed;
        const char* description;
        const char* content;
    } cases[] = {
        {"<rss version='2.0' xmlns:content='http://purl.org/rss/1.0/modules/content/'><channel>"
         "<item><title>T</title><description>Short</description>"
         "<content:encoded><![CDATA[<p>Long <b>text</b></p>]]></content:encoded></item>"
         "</channel></rss>",
         "Short", "<p>Long <b>text</b></p>"},
        // Only content:encoded: the full text is the description.
        {"<rss version='2.0'><channel><item><title>T</title>"
         "<content:encoded>Only full</content:encoded></item></channel></rss>",
         "Only full", ""},
        // A blank full text is none.
        {"<rss version='2.0'><channel><item><title>T</title><description>D</description>"
         "<content:encoded>  </content:encoded></item></channel></rss>",
         "D", ""},
        {"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
         "xmlns='http://purl.org/rss/1.0/'><item rdf:about='http://r/1'><title>T</title>"
         "<link>http://r/1</link><description>Short</description>"
         "<content:encoded>Full</content:encoded></item></rdf:RDF>",
         "Short", "Full"},
        {R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[{"id":"1",)"
         R"("title":"T","summary":"Short","content_html":"<p>Full</p>"}]})",
         "Short", "<p>Full</p>"},
        {R"({"version":"https://jsonfeed.org/version/1.1","title":"J","items":[{"id":"1",)"
         R"("title":"T","content_text":"Plain"}]})",
         "Plain", ""},
    };
    for (const Case& c : cases) {
        const TFeedDialect kind = ClassifyFeedText("", c.feed, false);
        // This overload takes the dialect itself, JSON feeds included.
        const auto items = ParseFeedItems(kind, c.feed);
        ASSERT_EQ(items.size(), 1u) << c.feed;
        EXPECT_EQ(items[0].description, c.description) << c.feed;
        EXPECT_EQ(items[0].content, c.content) << c.feed;
        // Re-emitted as RSS, the feed keeps both texts.
        const std::string emitted = ReEmitAsRss(c.feed, kind, 0);
        const auto again = ParseFeedItems(TFeedDialect::Rss, emitted);
        ASSERT_EQ(again.size(), 1u) << emitted;
        EXPECT_EQ(again[0].description, c.description) << emitted;
        EXPECT_EQ(again[0].content, c.content) << emitted;
    }
}

// Atom is recognised by its namespace URI, the 2005 one or the 0.3 one, under any prefix or as the
// default. Foreign prefixes inside xhtml content stay as written, and a relative link such as "/3"
// resolves against the feed's address.
TEST(FeedItems, AtomIsReadByItsNamespaceWhateverItsPrefix) {
    struct Case {
        const char* feed;
        const char* channelTitle;
        const char* itemTitle;
        const char* itemLink;
        const char* dateText;
        const char* description;
    } cases[] = {
        {"<?xml version='1.0'?>\n<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\">"
         "<atom:title>Prefixed</atom:title><atom:link rel='alternate' href='http://p.example/'/>"
         "<atom:entry><atom:title>One</atom:title><atom:link href='http://p.example/1'/>"
         "<atom:updated>2003-06-10T04:00:00Z</atom:updated><atom:summary>S</atom:summary>"
         "</atom:entry></atom:feed>",
         "Prefixed", "One", "http://p.example/1", "2003-06-10T04:00:00Z", "S"},
        // Any prefix bound to the namespace, Atom 0.3's too; other prefixes stay as written.
        {"<a:feed xmlns:a='http://purl.org/atom/ns#' xmlns:x='http://www.w3.org/1999/xhtml'>"
         "<a:title>Old</a:title><a:entry><a:title>Two</a:title>"
         "<a:link rel='alternate' type='text/html' href='http://p.example/2'/>"
         "<a:issued>2003-06-10</a:issued><a:content type='xhtml'><x:div>Hi</x:div>"
         "</a:content></a:entry></a:feed>",
         "Old", "Two", "http://p.example/2", "2003-06-10", "<x:div>Hi</x:div>"},
        // The namespace declared on the root as a prefix and also used as the default.
        {"<feed xmlns='http://www.w3.org/2005/Atom' xmlns:atom='http://www.w3.org/2005/Atom'>"
         "<title>Mixed</title><atom:entry><title>Three</title><link href='/3'/>"
         "<atom:content type='html'><![CDATA[<atom:x> stays]]></atom:content></atom:entry>"
         "</feed>",
         "Mixed", "Three", "http://p.example/3", "", "<atom:x> stays"},
    };
    for (const Case& c : cases) {
        const TFeedDialect kind = ClassifyFeedText("", c.feed, false);
        ASSERT_EQ(FeedDialectName(kind), "atom") << c.feed;
        const auto items = ParseFeedItems(kind, c.feed, "http://p.example/feed");
        ASSERT_EQ(items.size(), 1u) << c.feed;
        EXPECT_EQ(items[0].title, c.itemTitle);
        EXPECT_EQ(items[0].link, c.itemLink);
        EXPECT_EQ(items[0].dateText, c.dateText);
        EXPECT_EQ(items[0].description, c.description);
        // The channel result is dereferenced directly, so every case must yield one.
        EXPECT_EQ(ParseFeedChannel(kind, c.feed)->title, c.channelTitle);
        pugi::xml_document emitted;
        // The emitted RSS must parse as XML and keep the entry's title.
        ASSERT_TRUE(emitted.load_string(ReEmitAsRss(c.feed, kind, 0).c_str()));
        EXPECT_STREQ(emitted.select_node("//item/title").node().child_value(), c.itemTitle);
    }
    // The channel's link comes from its alternate atom:link.
    EXPECT_EQ(ParseFeedChannel(TFeedDialect::Atom, cases[0].feed)->link, "http://p.example/");

    // An RSS feed keeps reading its own elements beside Atom and other prefixed ones.
    const std::string rss =
        "<rss version='2.0' xmlns:atom='http://www.w3.org/2005/Atom' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:content='http://purl.org/rss/1.0/modules/content/'><channel>"
        "<atom:link rel='self' href='http://r.example/feed'/><title>R</title>"
        "<link>http://r.example/</link><item><title>I</title><atom:link href='http://r.example/a'/>"
        "<link>http://r.example/i</link><dc:creator>Ann</dc:creator>"
        "<content:encoded>Full</content:encoded></item></channel></rss>";
    // In RSS, atom:link elements in the channel and the item are ignored, and the RSS link
    // elements give both links.
    const auto rssItems = ParseFeedItems(ClassifyFeedText("", rss, false), rss);
    ASSERT_EQ(rssItems.size(), 1u);
    EXPECT_EQ(rssItems[0].link, "http://r.example/i");
    EXPECT_EQ(rssItems[0].author, "Ann");
    EXPECT_EQ(ParseFeedChannel(TFeedDialect::Rss, rss)->link, "http://r.example/");
}

TEST(FeedAddresses, LinksResolveAgainstTheXmlBaseInScope) {
    struct Case {
        const char* feed;
        const char* channelLink;
        std::vector<std::string> itemLinks;
    } cases[] = {
        // A base on the feed, made more precise on an entry and on a link; each holds only
        // inside its element.
        {"<feed xmlns='http://www.w3.org/2005/Atom' xml:base='http://b.example/a/'>"
         "<link href='home'/>"
         "<entry xml:base='b/'><link xml:base='c/' href='x'/></entry>"
         "<entry xml:base='http://other.example/'><link href='y'/></entry>"
         "<entry><link href='z'/></entry>"
         "<entry xml:base='/root/?a=1&amp;b=2'><link href='http://abs.example/w'/></entry>"
         "</feed>",
         "http://b.example/a/home",
         {"http://b.example/a/b/c/x", "http://other.example/y", "http://b.example/a/z",
          "http://abs.example/w"}},
        // A relative base resolves against the feed's address.
        {"<feed xmlns='http://www.w3.org/2005/Atom' xml:base='/news/'>"
         "<entry><link href='1.html'/></entry></feed>",
         "",
         {"http://f.example/news/1.html"}},
        // Prefixed Atom and RSS read it the same way; HTML left unclosed in a description
        // does not shift the scope.
        {"<atom:feed xmlns:atom='http://www.w3.org/2005/Atom' xml:base='http://p.example/d/'>"
         "<atom:link href='.'/><atom:entry><atom:link href='e'/></atom:entry></atom:feed>",
         "http://p.example/d/",
         {"http://p.example/d/e"}},
        {"<rss version='2.0'><channel xml:base='http://r.example/news/'><link>/</link>"
         "<item><title>1 < 2 isn't 3</title><description>a<br>b<p>c</description>"
         "<link>1</link></item>"
         "<item xml:base='http://other.example/'><guid>2</guid></item>"
         "<item><link>3</link></item></channel></rss>",
         "http://r.example/",
         {"http://r.example/news/1", "http://other.example/2", "http://r.example/news/3"}},
    };
    for (const Case& c : cases) {
        const TFeedDialect kind = ClassifyFeedText("", c.feed, false);
        std::vector<std::string> links;
        for (const TItemFields& item : ParseFeedItems(kind, c.feed, "http://f.example/x/feed"))
            links.push_back(item.link);
        EXPECT_EQ(links, c.itemLinks) << c.feed;
        // An empty expected channel link means that case does not check the channel.
        if (*c.channelLink) {
            EXPECT_EQ(ParseFeedChannel(kind, c.feed, "http://f.example/x/feed")->link,
                      c.channelLink)
                << c.feed;
        }
    }
    // Without the feed's address (the RSS copy of a feed) an absolute base still applies.
    pugi::xml_document emitted;
    // The RSS copy has no feed address, yet the feed's absolute base still resolves the nested
    // relative bases.
    ASSERT_TRUE(emitted.load_string(ReEmitAsRss(cases[0].feed, TFeedDialect::Atom, 0).c_str()));
    EXPECT_STREQ(emitted.select_node("//item/link").node().child_value(),
                 "http://b.example/a/b/c/x");
}

// IsFeedDocument combines the dialect with the text. Roots such as RSS in capitals or a bare
// channel count as feeds, and JSON counts only with a JSON feed version. HTML, plain text and the
// empty string do not.
TEST(FeedClassification, PagesThatAreNoFeedAreTold) {
    struct Case {
        const char* text;
        bool feed;
    } cases[] = {
        {"<?xml version='1.0'?><rss version='2.0'><channel/></rss>", true},
        {"<!-- x --><RSS><channel/></RSS>", true},
        {"<channel><item/></channel>", true},
        {"<feed xmlns='http://www.w3.org/2005/Atom'/>", true},
        {"<!DOCTYPE html><html><body>Not found</body></html>", false},
        {"Service unavailable", false},
        {"", false},
        {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"J\", \"items\": []}",
         true},
        {"{\"error\": \"none\"}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFeedDocument(ClassifyFeedText("", c.text, false), c.text), c.feed) << c.text;
}

// XmlFeedProblem is empty for well-formed text. It names a second declaration by its line and a
// declaration that does not stand first. Other errors carry " at offset ".
TEST(FeedClassification, MalformedXmlIsToldWhy) {
    struct Case {
        const char* text;
        const char* problem; // the start of the reason; "" when well-formed, "*" any reason
    } cases[] = {
        {"<?xml version='1.0'?><rss version='2.0'><channel><title>E</title></channel></rss>", ""},
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<rss><channel/></rss>", ""},
        // A processing instruction whose name only starts with "xml" is allowed.
        {"<?xml version='1.0'?><?xml-stylesheet href='a.xsl'?><rss><channel/></rss>", ""},
        {"<?xml version='1.0'?>\n<?xml version='1.0' encoding='utf-8'?>\n<rss><channel/></rss>",
         "a second XML declaration on line 2"},
        {"<rss><channel/></rss>\n<?xml version='1.0'?>", "the XML declaration does not stand"},
        {"<rss><channel><title>Cut", "*"},
        {"<rss><channel></rss>", "*"},
    };
    for (const Case& c : cases) {
        const std::string problem = XmlFeedProblem(c.text);
        // The first character of the expected reason chooses the kind of check.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.text;
        else if (*c.problem == '*')
            EXPECT_NE(problem.find(" at offset "), std::string::npos) << c.text;
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.text << " -> " << problem;
    }
}

TEST(FeedItems, RdfItemsTakeDcCreatorAndDcDate) {
    const std::string text = Fixture("rdf.xml");
    ASSERT_EQ(FeedDialectName(ClassifyFeedText("", text, false)), "rdf");
    const auto items = ParseFeedItems(*FindPatterns(TFeedDialect::Rdf), text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Report one");
    EXPECT_EQ(items[0].author, "Ines Varga");
    EXPECT_EQ(items[0].category, "Rivers");
    EXPECT_EQ(items[0].dateText, "2003-06-10T04:00:00Z");
    EXPECT_EQ(ParseChannelFields(*FindPatterns(TFeedDialect::Rdf), text).title, "Estuary Reports");
}

// Each item carries a 900-byte description, so 10,000 items make just over 9.5 MB.
std::string ManyItems(size_t count) {
    std::string feed = "<rss version=\"2.0\"><channel><title>Many</title>";
    for (size_t i = 0; i < count; ++i)
        feed += "<item><title>Item " + std::to_string(i) + "</title><link>http://m/" +
                std::to_string(i) + "</link><description>" + std::string(900, 'd') +
                "</description></item>";
    return feed + "</channel></rss>";
}

TEST(FeedReEmission, CleanRss20DocumentWithALimit) {
    // Of 500 items, the limit of 300 keeps 300. The document always opens with the same
    // declaration, rss element and content namespace.
    const std::string emitted = ReEmitAsRss(ManyItems(500), TFeedDialect::Rss, 300);
    EXPECT_EQ(emitted.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
                            "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>",
                            0),
              0u);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(emitted.c_str()));
    EXPECT_EQ(document.select_nodes("//item").size(), 300u);
    EXPECT_EQ(pugi::xml_document()
                  .load_string(ReEmitAsRss(ManyItems(5), TFeedDialect::Rss, 0).c_str())
                  .status,
              pugi::status_ok);

    // Texts holding "]]>" and dates holding "<" still give a well-formed document.
    const std::string hostile = ReEmitAsRss(Fixture("hostile.xml"), TFeedDialect::Rss, 300);
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(hostile.c_str())) << hostile;
    // Parsed back, the description is text again, not markup.
    EXPECT_STREQ(parsed.select_node("//item/description").node().child_value(),
                 "<img src=x onerror=alert(1)> a ");
    std::string category;
    // The category may come back as several CDATA children, since one section cannot hold "]]>".
    // Joining their values gives the original text again.
    for (const pugi::xml_node part : parsed.select_node("//item/category").node().children())
        category += part.value();
    EXPECT_EQ(category, "x ]]> y");

    const std::string atom = ReEmitAsRss(Fixture("atom.xml"), TFeedDialect::Atom, 300);
    pugi::xml_document atomDocument;
    ASSERT_TRUE(atomDocument.load_string(atom.c_str()));
    EXPECT_STREQ(atomDocument.select_node("//item/link").node().child_value(),
                 "http://log.example.org/2003/06/entry-1");
    EXPECT_STREQ(atomDocument.select_node("//item/author").node().child_value(), "Jun & Co");

    // Dialects with no items to write, such as search pages and outlines, make ReEmitAsRss throw
    // Error.
    EXPECT_THROW(ReEmitAsRss("<rss/>", TFeedDialect::Google, 300), Error);
    EXPECT_THROW(ReEmitAsRss("<opml/>", TFeedDialect::Outline, 300), Error);
}

// Big or broken input must only finish in bounded time. Results matter only where they are
// checked.
TEST(FeedRobustness, LargeAndUnclosedInputsFinish) {
    // 10,000 items of about 1 KB: about 10 MB.
    const std::string big = ManyItems(10'000);
    ASSERT_GT(big.size(), 9'500'000u);
    const auto items = ParseFeedItems(*FindPatterns(TFeedDialect::Rss), big);
    ASSERT_EQ(items.size(), 10'000u);
    EXPECT_EQ(items.back().title, "Item 9999");

    // An item that is never closed, in 10 MB of markup-rich text, and text full of item starts.
    std::string unclosed = "<rss><channel><title>x</title><item><title>t</title>";
    // Ten MB of markup after an item that is never closed give no items, and the channel title is
    // still found.
    while (unclosed.size() < 10'000'000)
        unclosed += "<p class=\"x\">text &amp; more</p><br/>";
    EXPECT_TRUE(ParseFeedItems(*FindPatterns(TFeedDialect::Rss), unclosed).empty());
    EXPECT_EQ(ParseChannelFields(*FindPatterns(TFeedDialect::Rss), unclosed).title, "x");
    std::string starts;
    while (starts.size() < 10'000'000)
        starts += "<item><entry <link href=\"";
    // For each dialect's patterns, a text full of item starts yields no items. The ExtractField
    // results are not checked; the calls must only return.
    for (const TRegExprRec& record : PatternList()) {
        EXPECT_TRUE(ParseFeedItems(record, starts).empty()) << FeedDialectName(record.Dialect);
        ExtractField(record.reItemLink, starts, 1);
        ExtractField(record.reItemAuthor, starts, 1);
    }
    EXPECT_NO_THROW(ReEmitAsRss(starts, TFeedDialect::Atom, 300));
}

// The default FeedRegex may run a plain string search instead of the regex engine. Every pattern,
// searched over random texts, must give the same matches and groups as the engine-only form.
TEST(FeedRobustness, LiteralSearchesFindWhatTheRegexEngineFinds) {
    // Every pattern the parsers use, and a few shapes they do not (yet): adjacent groups,
    // leading and trailing wildcards, alternatives that start at the same place.
    std::vector<std::string> patterns = {
        "(<a>)(b)",           "x.*?",          "(.*?)</t>",     "<a>|<a b>",          "<a b>|<a>",
        "[pP]q(.*?)r|s(.*?)", "<t>.*?.*?</t>", "<t\\/>(.*?)()", "<a(.*?)>|<a (.*?)>", "a|a(b)"};
    for (const TRegExprRec& record : PatternList())
        for (const std::string* pattern :
             {&record.reChannelTitle, &record.reChannelLink, &record.reChannelDescription,
              &record.reChannelLanguage, &record.reChannelPubDate, &record.reChannelModified,
              &record.reItem, &record.reItemTitle, &record.reItemLink, &record.reItemAuthor,
              &record.reItemDescription, &record.reItemDate, &record.reItemCategory,
              &record.reItemEnclosure})
            if (!pattern->empty())
                patterns.push_back(*pattern);
    // The pieces include tag fragments, a mixed-case closing tag and a NUL byte, so matches start
    // and end in awkward places.
    const std::vector<std::string_view> pieces = {"<title>",
                                                  "</title>",
                                                  "<title x=\"1\">",
                                                  "<item",
                                                  "<item>",
                                                  "<items>",
                                                  "<item ",
                                                  ">",
                                                  "</item>",
                                                  "<entry",
                                                  "</entry>",
                                                  "<link href=\"",
                                                  "\"",
                                                  "<link>",
                                                  "</link>",
                                                  "type=\"text/html\"",
                                                  "<author>",
                                                  "</author>",
                                                  "<source>",
                                                  "</source>",
                                                  "<dc:creator>",
                                                  "</dc:creator>",
                                                  "<pubDate>",
                                                  "</PubDate>",
                                                  "<dc:date>",
                                                  "</dc:date>",
                                                  "<description>",
                                                  "</description>",
                                                  "<category>",
                                                  "</category>",
                                                  "<enclosure ",
                                                  "/>",
                                                  "</enclosure>",
                                                  "<summary",
                                                  "</summary>",
                                                  "<content",
                                                  "</content>",
                                                  "<tagline",
                                                  "</tagline>",
                                                  "<info",
                                                  "</info>",
                                                  "<a>",
                                                  "<a b>",
                                                  "b",
                                                  "<t>",
                                                  "</t>",
                                                  "<t/>",
                                                  "pq",
                                                  "Pq",
                                                  "r",
                                                  "s",
                                                  "x",
                                                  "a",
                                                  "\n",
                                                  "<",
                                                  "/",
                                                  std::string_view("\0", 1)};
    // The fixed seed makes the same 400 texts on every run, each of 0 to 39 pieces.
    std::mt19937 random(38);
    std::vector<std::string> texts;
    for (int n = 0; n < 400; ++n) {
        std::string text;
        const auto length = random() % 40;
        for (unsigned piece = 0; piece < length; ++piece)
            text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    size_t literal = 0;
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        const FeedRegex fast(pattern);
        const FeedRegex engine(pattern, FeedRegex::Engine::RegexOnly);
        literal += fast.SearchesLiterally() ? 1 : 0;
        for (const std::string& text : texts) {
            RegexMatch expected, found;
            size_t offset = 0;
            // Each search moves on by at least one byte.
            for (size_t step = 0; step <= text.size(); ++step) {
                const bool matched = engine.Search(text, offset, expected);
                ASSERT_EQ(fast.Search(text, offset, found), matched) << text << " @" << offset;
                if (!matched)
                    break;
                ASSERT_EQ(found.HighestGroup(), expected.HighestGroup()) << text;
                for (int group = 0; group <= expected.HighestGroup(); ++group) {
                    ASSERT_EQ(found.Start(group), expected.Start(group)) << text << " #" << group;
                    ASSERT_EQ(found.End(group), expected.End(group)) << text << " #" << group;
                }
                // After an empty match the offset moves one byte past it, so the next search
                // cannot find the same empty match again.
                offset =
                    expected.End(0) > expected.Start(0) ? expected.End(0) : expected.End(0) + 1;
            }
        }
    }
    // The parsers' tag patterns do run as string searches.
    EXPECT_GE(literal, 30u);
    // The RSS item pattern runs literally, while a lookahead makes a pattern fall back to the
    // regex engine.
    EXPECT_TRUE(FeedRegex::Get(FindPatterns(TFeedDialect::Rss)->reItem).SearchesLiterally());
    EXPECT_FALSE(FeedRegex::Get("<link(?=[\\s/>])[^>]*>").SearchesLiterally());
}
TEST(FeedRobustness, CachedPatternsGiveTheSameResultsOnEveryThread) {
    const std::string text = Fixture("rss2.xml") + Fixture("atom.xml");
    const TRegExprRec& rss = *FindPatterns(TFeedDialect::Rss);
    // Uncached compilation gives the same matches as the shared cache.
    FeedRegex fresh(rss.reItem);
    RegexMatch a, b;
    size_t offset = 0, count = 0;
    while (fresh.Search(text, offset, a)) {
        ASSERT_TRUE(FeedRegex::Get(rss.reItem).Search(text, offset, b));
        EXPECT_EQ(a.Start(0), b.Start(0));
        EXPECT_EQ(a.End(1), b.End(1));
        // Matches of the item pattern are never empty here, so End(0) always moves the search on.
        offset = a.End(0);
        ++count;
    }
    // Only the five RSS items match. The Atom entries appended after them do not match the RSS
    // item pattern.
    EXPECT_EQ(count, 5u);

    const auto expected = ParseFeedItems(rss, text);
    // Four threads parse through the shared cache 50 times each. Each writes only its own slot,
    // and the slots are read after every thread has been joined.
    std::vector<std::thread> threads;
    std::vector<bool> same(4, false);
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            bool equal = true;
            for (int round = 0; round < 50; ++round) {
                const auto items = ParseFeedItems(rss, text);
                equal = equal && items.size() == expected.size() &&
                        items.back().title == expected.back().title;
            }
            same[t] = equal;
        });
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < 4; ++t)
        EXPECT_TRUE(same[t]) << t;
}

// Relative links, root-relative ones, and scheme-relative ones (which take the base's scheme) are
// resolved. Absolute and other-scheme links stay as they are, and so does any link when the base
// is empty or not an address.
TEST(FeedAddresses, RelativeLinksResolveAgainstTheFeedAddress) {
    struct Case {
        const char* base;
        const char* link;
        const char* resolved;
    } cases[] = {
        {"http://a.example/feeds/x.xml", "item.html", "http://a.example/feeds/item.html"},
        {"https://a.example/feeds/x.xml", "/root?q=1", "https://a.example/root?q=1"},
        {"https://a.example/feeds/x.xml", "//cdn.example/p", "https://cdn.example/p"},
        {"https://a.example/feeds/x.xml", "http://b.example/abs", "http://b.example/abs"},
        {"https://a.example/feeds/x.xml", "mailto:x@y", "mailto:x@y"},
        {"", "relative.html", "relative.html"},
        {"not an address", "relative.html", "relative.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveAddress(c.base, c.link), c.resolved) << c.base << " + " << c.link;
}

// GetOutlineAttribute gives the default for an attribute that is blank or missing, for an element
// that does not have it, and for a null node.
TEST(OutlineAttributes, BlankOrMissingGivesTheDefault) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(Fixture("outline.opml").c_str()));
    const pugi::xml_node outline = document.select_node("//outline").node();
    EXPECT_EQ(GetOutlineAttribute(outline, "xmlUrl", "-"), "http://news.example.org/rss");
    EXPECT_EQ(GetOutlineAttribute(outline, "description", "-"), "-");
    EXPECT_EQ(GetOutlineAttribute(outline, "missing", "-"), "-");
    EXPECT_EQ(GetOutlineAttribute(document.select_node("//head").node(), "x", "d"), "d");
    EXPECT_EQ(GetOutlineAttribute(pugi::xml_node(), "x", "d"), "d");
}

} // namespace
} // namespace tw
