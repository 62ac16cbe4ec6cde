// The subscribe check against a local server and local files, the duplicate lookup and its
// question, the group preselection and subscribing.
#include "../../support/test_http_server.h"
#include "exchange/subscribe.h"
#include "exchange/subscribe_check.h"
#include "exchange_test_support.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <fstream>
#include <gmock/gmock.h>

namespace tw {
namespace {

// A feed with one item and an escaped ampersand in its title, which the check must give back
// decoded.
constexpr const char* kFeed = R"(<?xml version="1.0"?><rss version="2.0"><channel>
<title>Local &amp; News</title><link>http://example.org/</link><description>d</description>
<item><title>One</title><link>http://example.org/1</link></item></channel></rss>)";
// A channel with no items. The check gives 0 for it, as for pages and outlines.
constexpr const char* kEmptyFeed = R"(<?xml version="1.0"?><rss version="2.0"><channel>
<title>Nothing yet</title><link>http://example.org/</link></channel></rss>)";
// The title is escaped twice. XML parsing yields "My &lt;List&gt;", and the expected title "My
// <List>" shows that the check decodes it once more.
constexpr const char* kOutline = R"(<?xml version="1.0"?><opml version="1.1">
<head><title>My &amp;lt;List&amp;gt;</title></head><body>
<outline text="A" type="rss" xmlUrl="http://a.example/feed"/></body></opml>)";

// The results are 1 for a feed (with its kind and title), 0 for something fetched that is no feed,
// and -1 when the fetch fails, which also sets ErrorMessage.
TEST(SubscribeCheck, ClassifiesWhatTheAddressHolds) {
    test::TestHttpServer server;
    server.ServeText("/feed.xml", kFeed);
    server.ServeText("/empty.xml", kEmptyFeed);
    server.ServeText("/list.opml", kOutline);
    server.ServeText("/page.html", "<html><body>no feed</body></html>", "text/html");

    struct Case {
        std::string path;
        int result;
        std::string kind;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"/feed.xml", 1, "rss", "Local & News"},
        {"/empty.xml", 0, "", ""},
        {"/page.html", 0, "", ""},
        {"/list.opml", 0, "OPML", "My <List>"},
        {"/missing.xml", -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The blanks around the address show that it is trimmed before fetching.
        const TAddressCheck check = CheckSubscribeAddress("  " + server.Url(c.path) + " ");
        EXPECT_EQ(check.Result, c.result);
        EXPECT_EQ(check.Kind, c.kind);
        EXPECT_EQ(check.Title, c.title);
        if (c.kind == "OPML") {
            EXPECT_NE(check.OutlineText.find("a.example/feed"), std::string::npos);
        }
        if (c.result == -1) {
            EXPECT_FALSE(check.ErrorMessage.empty());
        }
        EXPECT_EQ(check.WebPage, c.path == "/page.html");
        // None of these pages has link tags, so no announced feeds come back.
        EXPECT_TRUE(check.AnnouncedFeeds.empty());
    }
}

// A site's address instead of its feed's: the page's announced feeds come back, resolved
// against the address that answered; an outline without a declaration is no web page.
TEST(SubscribeCheck, WebPageGivesTheFeedsItAnnounces) {
    test::TestHttpServer server;
    // The stylesheet link is ignored. The relative "feed.xml" resolves under /site/, the rooted
    // "/comments.atom" resolves against the host, and a link without a title gives an empty title.
    server.ServeText("/site/index.html",
                     "<!DOCTYPE html><html><head><title>Site</title>"
                     "<link rel=\"stylesheet\" href=\"s.css\">"
                     "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" "
                     "href=\"feed.xml\">"
                     "<link rel=\"alternate\" type=\"application/atom+xml\" "
                     "href=\"/comments.atom\"></head><body>Hello</body></html>",
                     "text/html");
    // An outline with no XML declaration and no head is still OPML, not a web page.
    server.ServeText("/bare.opml", "<opml><body><outline text=\"A\" type=\"rss\" "
                                   "xmlUrl=\"http://a.example/feed\"/></body></opml>");

    const TAddressCheck page = CheckSubscribeAddress(server.Url("/site/index.html"));
    EXPECT_EQ(page.Result, 0);
    EXPECT_EQ(page.Kind, "");
    EXPECT_TRUE(page.WebPage);
    EXPECT_EQ(page.AnnouncedFeeds,
              (std::vector<TDiscoveredFeed>{{"Posts", server.Url("/site/feed.xml")},
                                            {"", server.Url("/comments.atom")}}));

    const TAddressCheck outline = CheckSubscribeAddress(server.Url("/bare.opml"));
    EXPECT_EQ(outline.Kind, "OPML");
    EXPECT_FALSE(outline.WebPage);
}

TEST(SubscribeCheck, FeedLinksBecomeWebAddresses) {
    // The "feed" and "feeds" schemes map to http and https in any letter case. "feed:" followed by
    // an http(s) address is stripped. Anything else, including "feed:javascript:" and plain paths,
    // comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"feed://example.org/rss.xml", "http://example.org/rss.xml"},
        {"FEED://example.org/a", "http://example.org/a"},
        {"feeds://example.org/a", "https://example.org/a"},
        {"feed:https://example.org/a", "https://example.org/a"},
        {"feed:http://example.org/a", "http://example.org/a"},
        {"http://example.org/a", "http://example.org/a"},
        {"feed:javascript:alert(1)", "feed:javascript:alert(1)"},
        {"/home/me/list.opml", "/home/me/list.opml"},
    };
    for (const auto& [link, address] : cases)
        EXPECT_EQ(FeedLinkAddress(link), address) << link;
}

TEST(SubscribeCheck, LocalOutlineFileIsRecognisedAfterTheFetchFails) {
    const std::string path = testing::OpmlFixture("nested_2_0.opml");
    for (const std::string& address : {path, "file://" + path}) {
        const TAddressCheck check = CheckSubscribeAddress(address);
        EXPECT_EQ(check.Result, -1);
        EXPECT_EQ(check.Kind, "OPML");
        EXPECT_FALSE(check.OutlineText.empty());
    }
    const TAddressCheck missing = CheckSubscribeAddress("/no/such/file.opml");
    EXPECT_EQ(missing.Result, -1);
    EXPECT_EQ(missing.Kind, "");
    // A local feed file is not a subscription: only outlines are read from disk.
    EXPECT_EQ(CheckSubscribeAddress(std::string(TW_TEST_DATA_DIR) + "/feeds/rss2.xml").Kind, "");
}

TEST(SubscribeCheck, OutlineDocumentNeedsAnOutlineAndExpandsNoEntities) {
    // A document counts only if its body holds at least one outline. Text that fails to parse
    // counts as no outline.
    EXPECT_TRUE(IsOutlineDocument(kOutline));
    EXPECT_FALSE(IsOutlineDocument("<opml><body/></opml>"));
    EXPECT_FALSE(IsOutlineDocument("not xml <"));
    std::string title = "x";
    // The optional second argument receives the head title. The SYSTEM entity must stay
    // unexpanded, so no file content reaches it.
    EXPECT_TRUE(IsOutlineDocument(
        R"(<!DOCTYPE opml [<!ENTITY e SYSTEM "file:///etc/passwd">]><opml><head><title>&e;</title></head><body><outline/></body></opml>)",
        &title));
    EXPECT_EQ(title.find("root:"), std::string::npos);
}

class SubscribeStore : public testing::ExchangeFolderTest {
protected:
    // The store lives in the test's folder, with the counts cache and apply-to-all-channels
    // switched off.
    void SetUp() override {
        ExchangeFolderTest::SetUp();
        settings_.HomeFolder = Folder();
        settings_.UseCountsCache = false;
        settings_.ApplyAllChannel = false;
    }
    TTreeSettings settings_;
};

TEST_F(SubscribeStore, DuplicateLookupQuestionAndPreselection) {
    TDataModule dm(Folder());
    TChannelTree tree;
    // Special nodes are left out, so the tree holds only what this test adds.
    LoadChannelTree(tree, dm, settings_, {.excludeSpecial = true});
    TTreeNode* news = AddTreeNode(dm, settings_, tree,
                                  {.kind = TNodeKind::Group, .title = "News", .direct = true});
    TTreeNode* world =
        AddTreeNode(dm, settings_, tree,
                    {.kind = TNodeKind::Group, .parent = news, .title = "World", .direct = true});
    // Subscribing by folder ID places the channel in World, two levels down. The row check below
    // confirms that the store records the same group.
    TTreeNode* deep = SubscribeToFeed(dm, settings_, tree,
                                      {.address = "http://Example.org/Feed",
                                       .title = "Deep",
                                       .folder = {.id = world->Data()->ID}})
                          .channel;
    // The given title loses its surrounding blanks and becomes "Top".
    TTreeNode* top =
        SubscribeToFeed(dm, settings_, tree, {.address = "http://top.example/", .title = "  Top "})
            .channel;
    ASSERT_TRUE(deep && top);
    EXPECT_EQ(deep->Parent(), world);
    EXPECT_EQ(top->Parent(), nullptr);
    EXPECT_EQ(top->Data()->Title, "Top");
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from Channel where Group_ID=?",
                                  {world->Data()->ID}, -1),
              1);

    // The lookup compares whole addresses ignoring letter case, so a differently cased scheme,
    // host and path still find "Deep".
    EXPECT_EQ(FindChannelByLink(tree, "HTTP://example.org/feed"), deep);
    EXPECT_EQ(FindChannelByLink(tree, "http://other/"), nullptr);
    // The question quotes the title and ends with the folder path joined by backslashes. A
    // top-level channel shows "(Root)" as its path.
    EXPECT_THAT(DuplicateChannelQuestion(*deep),
                ::testing::EndsWith("add it?\n(News\\World\\Deep)"));
    EXPECT_THAT(DuplicateChannelQuestion(*deep), ::testing::HasSubstr("\"Deep\""));
    EXPECT_THAT(DuplicateChannelQuestion(*top), ::testing::EndsWith("\n((Root)\\Top)"));

    TChannelTree groups;
    // This is a groups-only tree with a root entry, like a folder chooser. GroupForStartNode maps
    // a node from the main tree to its entry here.
    LoadChannelTree(groups, dm, settings_,
                    {.groupsOnly = true, .addRoot = true, .excludeSpecial = true});
    // A channel preselects the group it lies in, a group itself, a top-level channel "(Root)".
    ASSERT_NE(GroupForStartNode(groups, deep), nullptr);
    EXPECT_EQ(GroupForStartNode(groups, deep)->Data()->Title, "World");
    EXPECT_EQ(GroupForStartNode(groups, news)->Data()->Title, "News");
    // A top-level channel maps to the root entry, whose ID is 0. With no start node, there is no
    // preselection.
    EXPECT_EQ(GroupForStartNode(groups, top)->Data()->ID, 0);
    EXPECT_EQ(GroupForStartNode(groups, nullptr), nullptr);
}

} // namespace
} // namespace tw
