// Subscribing to one feed address: what each refusal leaves (nothing), where the channel
// goes, and what a fetched feed gives it.
#include "../../support/test_http_server.h"
#include "exchange/subscribe.h"
#include "exchange_test_support.h"
#include "store/data_module.h"
#include "store/lite_db.h"

namespace tw {
namespace {

// The description is present so the test can check that a fetch copies it to the channel.
constexpr const char* kFeed = R"(<?xml version="1.0"?><rss version="2.0"><channel>
<title>Local &amp; News</title><link>http://example.org/</link><description>About it</description>
<item><title>One</title><link>http://example.org/1</link></item></channel></rss>)";
// A JSON feed served with its own content type. It must give a title and description like the RSS
// feed.
constexpr const char* kJsonFeed = R"({"version": "https://jsonfeed.org/version/1.1",
"title": "Json Notes", "description": "Notes", "items": []})";
// A subscription list, which a fetch must refuse as a single feed.
constexpr const char* kOutline = R"(<?xml version="1.0"?><opml version="1.1"><head/><body>
<outline text="A" type="rss" xmlUrl="http://a.example/feed"/></body></opml>)";

class Subscribe : public testing::ExchangeFolderTest {
protected:
    // Each test gets a fresh store in its own folder and a tree loaded from it, without special
    // nodes.
    void SetUp() override {
        ExchangeFolderTest::SetUp();
        settings_.HomeFolder = Folder();
        settings_.UseCountsCache = false;
        settings_.ApplyAllChannel = false;
        dm_ = std::make_unique<TDataModule>(Folder());
        LoadChannelTree(tree_, *dm_, settings_, {.excludeSpecial = true});
    }
    void TearDown() override {
        // The tree is cleared before the store is released, then the base teardown runs.
        ClearChannelTree(tree_);
        dm_.reset();
        ExchangeFolderTest::TearDown();
    }
    TSubscribeResult Run(const TSubscribeRequest& request, const TSubscribeOptions& options = {}) {
        // Options default to no fetch and no duplicates.
        return SubscribeToFeed(*dm_, settings_, tree_, request, options);
    }
    int Rows(const char* table) {
        // Counts every row of the table, passing -1 as the fallback value.
        return static_cast<int>(
            dm_->DB().SQLValueInt(std::string("select count(*) from ") + table, {}, -1));
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    TChannelTree tree_;
};

TEST_F(Subscribe, PlacesTheChannelAndRefusesTheSameAddressAgain) {
    TTreeNode* news = AddTreeNode(*dm_, settings_, tree_,
                                  {.kind = TNodeKind::Group, .title = "News", .direct = true});
    ASSERT_NE(news, nullptr);

    // A given title loses its blanks; a folder by ID; no title falls back to the address.
    const TSubscribeResult inNews = Run(
        {.address = "http://a.example/Feed", .title = "  A  ", .folder = {.id = news->Data()->ID}});
    ASSERT_TRUE(inNews);
    EXPECT_EQ(inNews.channel->Parent(), news);
    EXPECT_EQ(inNews.folder, news);
    EXPECT_EQ(inNews.channel->Data()->Title, "A");
    EXPECT_EQ(dm_->DB().SQLValueInt("select count(*) from Channel where Group_ID=? and title='A'",
                                    {news->Data()->ID}, -1),
              1);
    // An ID matching no folder puts the channel at the top level with no folder. Without a title,
    // the address becomes the title.
    const TSubscribeResult top = Run({.address = "http://b.example/", .folder = {.id = 9999}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top.channel->Parent(), nullptr);
    EXPECT_EQ(top.folder, nullptr);
    EXPECT_EQ(top.channel->Data()->Title, "http://b.example/");

    // The same address in another letter case is refused, unless the user said yes.
    const TSubscribeResult again = Run({.address = "HTTP://a.example/feed"});
    EXPECT_FALSE(again);
    EXPECT_EQ(again.refusal, TSubscribeRefusal::AlreadySubscribed);
    EXPECT_EQ(again.existing, inNews.channel);
    EXPECT_EQ(Rows("Channel"), 2);
    // With allowDuplicate, the same address is stored a third time.
    const TSubscribeResult allowed =
        Run({.address = "http://a.example/Feed", .title = "A2"}, {.allowDuplicate = true});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(Rows("Channel"), 3);

    // A folder by name: an existing top-level folder in any letter case, else a new one.
    const TSubscribeResult named =
        Run({.address = "http://c.example/", .folder = {.name = "NEWS"}});
    ASSERT_TRUE(named);
    EXPECT_EQ(named.folder, news);
    // An unknown name creates a top-level folder, so the store holds two groups: News and Later.
    const TSubscribeResult made =
        Run({.address = "http://d.example/", .folder = {.name = "Later"}});
    ASSERT_TRUE(made && made.folder);
    EXPECT_EQ(made.folder->Data()->Title, "Later");
    EXPECT_EQ(made.folder->Parent(), nullptr);
    EXPECT_EQ(made.channel->Parent(), made.folder);
    EXPECT_EQ(Rows("ChannelGroup"), 2);

    // An empty address is refused before anything else.
    EXPECT_EQ(Run({.address = ""}).refusal, TSubscribeRefusal::NoAddress);
}

TEST_F(Subscribe, FetchTakesTheFeedsFieldsAndRefusesWhatIsNoFeed) {
    test::TestHttpServer server;
    server.ServeText("/feed.xml", kFeed);
    server.ServeText("/feed.json", kJsonFeed, "application/feed+json");
    server.ServeText("/list.opml", kOutline);
    server.ServeText("/page.html", "<html><body>no feed</body></html>", "text/html");

    struct Case {
        std::string path;
        TSubscribeRefusal refusal;
        std::string title;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"/feed.xml", TSubscribeRefusal::None, "Local & News", "About it"},
        {"/feed.json", TSubscribeRefusal::None, "Json Notes", "Notes"},
        {"/list.opml", TSubscribeRefusal::SubscriptionList, "", ""},
        {"/page.html", TSubscribeRefusal::NotAFeed, "", ""},
        {"/missing.xml", TSubscribeRefusal::FetchFailed, "", ""},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every case asks for the folder "Fetched". The first stored feed creates it, and later
        // ones reuse it.
        const TSubscribeResult result =
            Run({.address = server.Url(c.path), .folder = {.name = "Fetched"}}, {.fetch = true});
        EXPECT_EQ(result.refusal, c.refusal);
        if (c.refusal == TSubscribeRefusal::None) {
            ASSERT_TRUE(result);
            ++stored;
            EXPECT_EQ(result.channel->Data()->Title, c.title);
            EXPECT_EQ(result.channel->Data()->Description, c.description);
            EXPECT_EQ(result.channel->Data()->Link, server.Url(c.path));
        } else {
            EXPECT_FALSE(result);
        }
        if (c.refusal == TSubscribeRefusal::FetchFailed) {
            EXPECT_FALSE(result.detail.empty());
        }
        // A refused address leaves no row, not even its folder when that was still missing.
        EXPECT_EQ(Rows("Channel"), stored);
        // After the XML and JSON feeds, stored is 2 but there is still one group. Had the first
        // case been refused, the missing folder would not have been created, and the count would
        // be 0.
        EXPECT_EQ(Rows("ChannelGroup"), stored > 0 ? 1 : 0);
    }

    // A title the caller gives wins over the feed's own.
    const TSubscribeResult named = Run({.address = server.Url("/feed.xml"), .title = "Mine"},
                                       {.allowDuplicate = true, .fetch = true});
    ASSERT_TRUE(named);
    EXPECT_EQ(named.channel->Data()->Title, "Mine");
    EXPECT_EQ(named.channel->Data()->Description, "About it");
}

TEST_F(Subscribe, RowsTheStoreRefusesAddNothingToTheTree) {
    // The trigger makes every folder insert fail, so asking for a new folder by name is refused
    // before any channel is stored.
    dm_->DB().SQLExec("create trigger no_groups before insert on ChannelGroup "
                      "begin select raise(abort, 'refused'); end");
    const TSubscribeResult noFolder =
        Run({.address = "http://a.example/", .folder = {.name = "New"}});
    EXPECT_EQ(noFolder.refusal, TSubscribeRefusal::FolderNotStored);
    // Now channel inserts fail too. With no folder asked for, the refusal is NotStored, and
    // neither refusal leaves any node in the tree.
    dm_->DB().SQLExec("create trigger no_channels before insert on Channel "
                      "begin select raise(abort, 'refused'); end");
    const TSubscribeResult noChannel = Run({.address = "http://a.example/"});
    EXPECT_EQ(noChannel.refusal, TSubscribeRefusal::NotStored);
    EXPECT_EQ(noChannel.channel, nullptr);
    EXPECT_TRUE(tree_.Empty());
}

} // namespace
} // namespace tw
