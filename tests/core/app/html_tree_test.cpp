/*
 * Checks ParseHtml and the THtmlNode tree it builds. Attributes are read in any case and quoting,
 * with entities decoded, and unclosed bookmark-list tags are closed implicitly so that items
 * become siblings. Nesting past kMaxHtmlDepth throws HtmlError, and text is read as UTF-8.
 * LinkHrefs, shared by several tests, walks the tree with ForEachElement and collects href values
 * in visiting order.
 */
#include "app/html_tree.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw {
namespace {

// Only link and a elements count, and one without href is skipped.
std::vector<std::string> LinkHrefs(const THtmlNode& root) {
    std::vector<std::string> hrefs;
    root.ForEachElement([&](const THtmlNode& element) {
        if (element.name == "link" || element.name == "a")
            if (const std::string* href = element.Attribute("href"))
                hrefs.push_back(*href);
    });
    return hrefs;
}

TEST(HtmlTree, ReadsAttributesInAnyFormAndOrder) {
    // Upper-case names and single, double or missing quotes all parse; the unquoted value's &amp;
    // becomes "&", and element names compare in lower case.
    const THtmlNode root = ParseHtml(
        "<HTML><HEAD><LINK TYPE='application/rss+xml' HREF='/a.xml' REL=alternate>"
        "<link href=\"b.xml\" rel=\"alternate\"><link rel=icon href=c&amp;d.png></head></html>");
    EXPECT_EQ(LinkHrefs(root), (std::vector<std::string>{"/a.xml", "b.xml", "c&d.png"}));
    const THtmlNode* first = nullptr;
    root.ForEachElement([&](const THtmlNode& e) {
        if (!first && e.name == "link")
            first = &e;
    });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Attribute("rel"), nullptr);
    EXPECT_EQ(*first->Attribute("rel"), "alternate");
    // Attribute returns nullptr for an absent attribute, not an empty string.
    EXPECT_EQ(first->Attribute("title"), nullptr);
}

TEST(HtmlTree, KeepsNestingOfABookmarkExport) {
    // Netscape bookmark files leave <DT> and <p> unclosed; the parser implies them.
    const THtmlNode root = ParseHtml(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<DL><p>\n<DT><H3>Näws</H3>\n<DL><p>\n<DT><A HREF=\"https://x.test/\">X &amp; Y</A>\n"
        "</DL><p>\n<DT><A HREF=\"https://top.test/\">Top</A>\n</DL><p>\n");
    // Stays -1 unless the link is found, so a missing link also fails the depth check.
    int dlDepthOfX = -1;
    std::string folder;
    std::string title;
    auto walk = [&](auto&& self, const THtmlNode& node, int dl) -> void {
        for (const THtmlNode& child : node.children) {
            if (child.name == "h3")
                folder = child.InnerText();
            if (child.name == "a" && child.InnerText() == "X & Y") {
                dlDepthOfX = dl;
                title = child.InnerText();
            }
            // The depth counts enclosing dl elements; X sits in the inner list, giving 2.
            self(self, child, dl + (child.name == "dl" ? 1 : 0));
        }
    };
    walk(walk, root, 0);
    EXPECT_EQ(folder, "Näws");
    EXPECT_EQ(title, "X & Y");
    EXPECT_EQ(dlDepthOfX, 2);
}

TEST(HtmlTree, UnclosedListItemsAreSiblings) {
    // A browser's bookmark export: 10,000 unclosed <DT> in one list, then a last link after
    // the list. Every item is a child of the list, and nothing after it is lost.
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < 10000; ++i)
        html += "<DT><A HREF=\"https://e.test/" + std::to_string(i) + "\">E</A>\n";
    html += "<DT>text item<DD>its description\n</DL><p>\n<A HREF=\"https://after.test/\">A</A>";
    const THtmlNode root = ParseHtml(html);
    const THtmlNode* list = nullptr;
    root.ForEachElement([&](const THtmlNode& e) {
        if (!list && e.name == "dl")
            list = &e;
    });
    ASSERT_NE(list, nullptr);
    int items = 0, descriptions = 0;
    for (const THtmlNode& child : list->children) {
        items += child.name == "dt";
        descriptions += child.name == "dd";
    }
    // The 10,000 generated items plus "text item" make 10001 dt children, and the dd is a sibling
    // of them rather than nested inside.
    EXPECT_EQ(items, 10001);
    EXPECT_EQ(descriptions, 1);
    const std::vector<std::string> hrefs = LinkHrefs(root);
    ASSERT_EQ(hrefs.size(), 10001u);
    EXPECT_EQ(hrefs[9999], "https://e.test/9999");
    EXPECT_EQ(hrefs.back(), "https://after.test/");
}

TEST(HtmlTree, RefusesNestingPastTheLimitByName) {
    // Empty input gives a root with no children.
    EXPECT_TRUE(ParseHtml("").children.empty());
    // An a element left unclosed still yields its href.
    EXPECT_EQ(LinkHrefs(ParseHtml("<a href=x>unclosed <b>")), std::vector<std::string>{"x"});
    // <html> and <body> are levels 1 and 2; the deepest element the limit allows still reads.
    const auto nestedDivs = [](int count) {
        std::string html = "<html><body>";
        for (int i = 0; i < count; ++i)
            html += "<div>";
        return html + "<a href=deep>x</a>";
    };
    // With kMaxHtmlDepth - 3 divs the a element sits exactly at level kMaxHtmlDepth; one more div
    // puts it past the limit.
    EXPECT_EQ(LinkHrefs(ParseHtml(nestedDivs(kMaxHtmlDepth - 3))),
              std::vector<std::string>{"deep"});
    // Both one level past the limit and far past it must throw, with "256 levels" in the message.
    for (int count : {kMaxHtmlDepth - 2, 100000}) {
        try {
            ParseHtml(nestedDivs(count));
            // Reached only when no exception was thrown.
            ADD_FAILURE() << count << " levels were read without an error";
        } catch (const HtmlError& error) {
            EXPECT_NE(std::string(error.what()).find("256 levels"), std::string::npos)
                << error.what();
        }
    }
}

TEST(HtmlTree, ReadsUtf8WithoutADeclaredCharset) {
    // There is no charset declaration, so the bytes are read as UTF-8.
    const THtmlNode root = ParseHtml("<p>Grüße 新闻</p>");
    std::string text;
    root.ForEachElement([&](const THtmlNode& e) {
        if (e.name == "p")
            text = e.InnerText();
    });
    EXPECT_EQ(text, "Grüße 新闻");
}

} // namespace
} // namespace tw
