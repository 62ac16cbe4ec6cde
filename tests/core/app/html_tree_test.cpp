#include "app/html_tree.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw {
namespace {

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
    EXPECT_EQ(first->Attribute("title"), nullptr);
}

TEST(HtmlTree, KeepsNestingOfABookmarkExport) {
    // Netscape bookmark files leave <DT> and <p> unclosed; the parser implies them.
    const THtmlNode root = ParseHtml(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<DL><p>\n<DT><H3>Näws</H3>\n<DL><p>\n<DT><A HREF=\"https://x.test/\">X &amp; Y</A>\n"
        "</DL><p>\n<DT><A HREF=\"https://top.test/\">Top</A>\n</DL><p>\n");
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
            self(self, child, dl + (child.name == "dl" ? 1 : 0));
        }
    };
    walk(walk, root, 0);
    EXPECT_EQ(folder, "Näws");
    EXPECT_EQ(title, "X & Y");
    EXPECT_EQ(dlDepthOfX, 2);
}

TEST(HtmlTree, SurvivesEmptyBrokenAndDeepInput) {
    EXPECT_TRUE(ParseHtml("").children.empty());
    EXPECT_EQ(LinkHrefs(ParseHtml("<a href=x>unclosed <b>")), std::vector<std::string>{"x"});
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "<a href=deep>";
    EXPECT_NO_FATAL_FAILURE(ParseHtml(deep));
}

TEST(HtmlTree, ReadsUtf8WithoutADeclaredCharset) {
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
