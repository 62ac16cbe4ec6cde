// The news pages over a store in a temporary home: golden pages for small fixtures (with
// hostile feed text), channel paging with 17 items, the read rule, the jump to the next
// channel, the headlines and group pages, the item page's choices and the style menu.
//
// Set TW_UPDATE_GOLDEN=1 to rewrite the golden pages after an intended change.
#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "platform/paths.h"
#include "reader/page_renderer.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"
#include "store/quote_sql.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

class RecordingHost : public IPageHost {
public:
    void DeliverListPage(const std::string& fileName) override { listPages.push_back(fileName); }
    void DeliverItemPage(const std::string& fileName) override { itemPages.push_back(fileName); }
    void OpenURL(const std::string& address, bool reuse, bool newTab) override {
        opened.push_back(address + (reuse ? " reuse" : "") + (newTab ? " new" : ""));
    }
    void LinkRefused(const std::string& link) override { refused.push_back(link); }
    std::vector<std::string> listPages, itemPages, opened, refused;
};

class PageRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-pages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        global_ = std::make_unique<TGlobal>(home_, TGlobal::Mode::Headless);
        CloseLanguageFile();
        dm_ = std::make_unique<TDataModule>(home_);
        queue_ = std::make_unique<TDirectStatementSink>(dm_->DB());
        pages_ = std::make_unique<TTempPages>(home_, home_);
    }
    void TearDown() override {
        renderer_.reset();
        list_.reset();
        pages_.reset();
        dm_.reset();
        global_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }

    void Group(std::int64_t id, std::int64_t parent, const std::string& title, int lineNo,
               const std::string& link = "") {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,?,?,?,0,?)",
                     {id, parent, title, link, lineNo});
    }
    void Channel(std::int64_t id, std::int64_t group, const std::string& title, int lineNo,
                 const std::string& link = "http://example.com/feed") {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,14,?,1,60,200,1234,40000.5)",
                     {id, group, title, link, lineNo});
    }
    std::int64_t News(std::int64_t channel, char read, const std::string& title, TDateTime pubTime,
                      const std::string& description = "desc", const std::string& link = "",
                      const std::string& author = "au") {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,description,pubtime,watches) values(?,?,?,'N',?,?,?,'cat',?,?,'')",
                     {id, channel, SQLChar(read), QuoteSQL(title, false),
                      link.empty() ? "http://example.com/" + std::to_string(id) : link, author,
                      description, pubTime});
        return id;
    }

    void Load() {
        renderer_.reset();
        list_.reset();
        TTreeSettings settings;
        settings.HomeFolder = home_;
        settings.UseCountsCache = false;
        LoadChannelTree(tree_, *dm_, settings, {.withCounts = true});
        list_ = std::make_unique<TNewsList>(*dm_, tree_, model_, *queue_);
        renderer_ = std::make_unique<TPageRenderer>(tree_, *list_, *global_, *pages_, host_);
        renderer_->MediaFolders = {"/usr/share/tidewire/Media/"};
        renderer_->Texts = LoadPageTexts();
        renderer_->Clock = [] {
            TDateTime now = 0;
            TryEncodeDateTime(2026, 12, 13, 12, 0, 0, 0, now);
            return now;
        };
        list_->ReadingPane = renderer_.get();
    }

    TTreeNode* Node(std::int64_t id, bool channel = true) {
        return FindNodeByID(tree_, id, channel);
    }

    // Selects the node and loads its news without showing a page.
    void Show(TTreeNode* node) {
        tree_.Select(node);
        list_->ShowNodeNews(node, true, false);
        // Loading with the default style shows the first item; the tests count from here.
        host_ = RecordingHost();
    }

    std::string Page() const { return renderer_->LastPage(); }
    // The list row of the item with the title; -1 when none has it.
    int Row(const std::string& title) const {
        for (int row = 0; row < model_.Count(); ++row) {
            if (model_.Item(row)->Title() == title)
                return row;
        }
        return -1;
    }
    int PageCountShown() const { return static_cast<int>(host_.listPages.size()); }

    static bool Has(const std::string& page, const std::string& part) {
        return page.find(part) != std::string::npos;
    }
    int Count(const std::string& part) const {
        int found = 0;
        for (size_t at = Page().find(part); at != std::string::npos; at = Page().find(part, at + 1))
            ++found;
        return found;
    }

    void ExpectGolden(const std::string& name) {
        const std::string path = std::string(TW_TEST_DATA_DIR) + "/reader/" + name;
        if (std::getenv("TW_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << Page() << "\r\n";
        }
        // The file holds the page as written: its text and CR LF.
        const auto written = ReadWholeFile(renderer_->LastPageFile());
        ASSERT_TRUE(written);
        const auto golden = ReadWholeFile(path);
        ASSERT_TRUE(golden) << path;
        // Group links carry node numbers that depend on how many nodes the process made.
        const std::regex nodeNumber("rss_tag_group_[0-9]+");
        EXPECT_EQ(std::regex_replace(*written, nodeNumber, "rss_tag_group_N"),
                  std::regex_replace(*golden, nodeNumber, "rss_tag_group_N"))
            << name;
    }

    TDateTime At(int day, int hour, int minute) {
        TDateTime value = 0;
        TryEncodeDateTime(2026, 12, day, hour, minute, 0, 0, value);
        return value;
    }

    std::string home_;
    std::unique_ptr<TGlobal> global_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    std::unique_ptr<TDirectStatementSink> queue_;
    std::unique_ptr<TTempPages> pages_;
    TChannelTree tree_;
    TNewsListModel model_;
    std::unique_ptr<TNewsList> list_;
    std::unique_ptr<TPageRenderer> renderer_;
    RecordingHost host_;
};

TEST_F(PageRenderer, GoldenItemPage) {
    Group(101, 0, "News", 1);
    Channel(1, 101, "Daily <Digest>", 1);
    News(1, 'N', "Prices </title><script>alert(1)</script> & more", At(13, 9, 5),
         "&lt;p&gt;Body &amp;amp; text&lt;/p&gt;<script>alert(2)</script>"
         "<img src=\"http://img.example/a.png\" onerror=\"alert(3)\"><iframe src=x></iframe>"
         "<a href=\"javascript:alert(4)\">bad</a> <a href=\"http://ok.example/?a=1&b=2\">ok</a>",
         "http://example.com/a?x=1&y=\"2\"", "Ann <b>Lee</b>");
    Load();
    Show(Node(1));
    renderer_->ShowItem(*model_.Item(0));
    ASSERT_EQ(host_.itemPages.size(), 1u);
    EXPECT_FALSE(Has(Page(), "<script>alert"));
    EXPECT_FALSE(Has(Page(), "onerror"));
    EXPECT_FALSE(Has(Page(), "javascript:"));
    EXPECT_FALSE(Has(Page(), "<iframe"));
    EXPECT_TRUE(Has(Page(), "charset=utf-8"));
    EXPECT_TRUE(Has(Page(), "<img src=\"http://img.example/a.png\">"));
    ExpectGolden("item_page.htm");
}

TEST_F(PageRenderer, GoldenChannelPage) {
    Group(101, 0, "News", 1);
    Channel(1, 101, "Daily", 1, "http://example.com/feed?a=1&b=2");
    News(1, 'N', "First", At(13, 9, 5), "one");
    News(1, 'Y', "Second", At(12, 18, 30), "two");
    News(1, 'N', "Third", At(1, 8, 0), "\xE3\x80\x80three");
    Load();
    global_->PageCount = 2;
    renderer_->SetStyleName("Default.css");
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    ExpectGolden("channel_page.htm");
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_TRUE(Has(Page(), "Page 2/2"));
    EXPECT_FALSE(Has(Page(), "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\xE3\x80\x80"));
}

TEST_F(PageRenderer, GoldenHeadlinesAndGroupPages) {
    Group(101, 0, "News & Views", 1);
    Channel(1, 101, "Alpha", 1);
    Channel(2, 101, "Beta", 2);
    Group(102, 101, "Empty folder", 3);
    News(1, 'N', "A1", At(13, 9, 5));
    News(1, 'Y', "A2", At(13, 10, 0));
    News(2, 'N', "B1", At(11, 7, 45));
    Load();
    renderer_->SetStyleName("headlines.css");
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    ExpectGolden("headlines_page.htm");

    tree_.Select(Node(101, false));
    renderer_->ShowGroupPage();
    ExpectGolden("group_page.htm");
}

TEST_F(PageRenderer, SeventeenItemsPageByEight) {
    Channel(1, 0, "Many", 1);
    for (int i = 0; i < 17; ++i)
        News(1, 'N', "item " + std::to_string(i), 45000.0 + i);
    Load();
    global_->CssNextChannel = false;
    renderer_->SetStyleName("Default.css");
    Show(Node(1));
    struct Step {
        TPageStep command;
        int pageNo;
        int first, last;
        const char* number;
    };
    const Step steps[] = {
        {TPageStep::First, 1, 0, 7, "Page 1/3"},    {TPageStep::Next, 2, 8, 15, "Page 2/3"},
        {TPageStep::Previous, 1, 0, 7, "Page 1/3"}, {TPageStep::Previous, 1, 0, 7, "Page 1/3"},
        {TPageStep::Last, 3, 16, 16, "Page 3/3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.command));
        renderer_->ShowChannelPage(step.command);
        EXPECT_EQ(renderer_->PageNo, step.pageNo);
        EXPECT_EQ(renderer_->PageFirst, step.first);
        EXPECT_EQ(renderer_->PageLast, step.last);
        EXPECT_EQ(renderer_->PagePos, step.last + 1);
        EXPECT_TRUE(Has(Page(), step.number));
    }
    // The last page holds only list index 16 and has no next links.
    EXPECT_EQ(Count("id=\"TagRead_"), 1);
    EXPECT_TRUE(Has(Page(), "<span>Next&gt;</span>"));
    EXPECT_FALSE(Has(Page(), "rss_tag_gotopage_last"));
    // Showing the last page with the jump off marks its one item read; the earlier pages
    // marked nothing.
    EXPECT_EQ(Node(1)->Data()->ReadCount, 1);
    EXPECT_EQ(model_.Item(16)->Data()->ReadFlag, kRead);
    EXPECT_EQ(model_.Item(15)->Data()->ReadFlag, kUnread);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from News where ifread='Y'", {}, -1), 1);
    EXPECT_EQ(Node(1)->Text(), "Many(16/17)");
    // Redrawing keeps the page.
    renderer_->ShowChannelPage(TPageStep::Redraw);
    EXPECT_EQ(renderer_->PageNo, 3);
    EXPECT_TRUE(Has(Page(), "Page 3/3"));
}

TEST_F(PageRenderer, NextOnLastPageJumpsToTheNextChannelWithNews) {
    Channel(1, 0, "One", 1);
    Channel(2, 0, "Empty", 2);
    Channel(3, 0, "Three", 3);
    News(1, 'N', "one", 45000.0);
    News(3, 'N', "three a", 45000.0);
    News(3, 'N', "three b", 45001.0);
    Load();
    renderer_->SetStyleName("Default.css");
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    // On the last page with the jump on: "Next" is a link, nothing is marked read yet.
    EXPECT_TRUE(Has(Page(), "rss_tag_gotopage_next"));
    EXPECT_EQ(renderer_->PageNode(), Node(1));
    EXPECT_EQ(model_.Item(0)->Data()->ReadFlag, kUnread);
    list_->Commands().MarkPageRead(renderer_->PageNode(), renderer_->PageFirst,
                                   renderer_->PageLast);
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_EQ(tree_.Selected(), Node(3));
    EXPECT_EQ(list_->ListNode(), Node(3));
    EXPECT_TRUE(Has(Page(), ">Three</a>"));
    EXPECT_TRUE(Has(Page(), "Page 1/1"));
    EXPECT_EQ(Node(1)->Text(), "One(0/1)");
    // The last channel with news: an inactive "Next".
    EXPECT_TRUE(Has(Page(), "<span>Next&gt;</span>"));
    const int shown = PageCountShown();
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_EQ(PageCountShown(), shown);
}

TEST_F(PageRenderer, EmptyChannelAndUnselectedTree) {
    Channel(1, 0, "Nothing", 1);
    Load();
    renderer_->SetStyleName("Default.css");
    tree_.Select(nullptr);
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_EQ(PageCountShown(), 0);
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    // An empty list is one page with nothing to page to.
    EXPECT_TRUE(Has(Page(), "Page 1/1"));
    EXPECT_TRUE(Has(Page(), "<div id=\"title\">No news item</div>"));
    EXPECT_FALSE(Has(Page(), "rss_tag_gotopage_last"));
}

TEST_F(PageRenderer, AnEmptyWatchPageHasNothingToPageTo) {
    Channel(1, 0, "Feed", 1);
    News(1, 'N', "one", 45000.0);
    DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                 "values(10,0,'Watches','',3,5)");
    DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                 "interval,maxnews) values(7,10,'Nothing yet','',15,1,0,60,200)");
    Load();
    global_->CssNextChannel = true;
    renderer_->SetStyleName("Default.css");
    TTreeNode* watch = Node(7, false);
    ASSERT_NE(watch, nullptr);
    Show(watch);
    ASSERT_TRUE(model_.Empty());
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_TRUE(Has(Page(), "Page 1/1"));
    EXPECT_FALSE(Has(Page(), "rss_tag_gotopage_next"));
    EXPECT_TRUE(Has(Page(), "<span>Next&gt;</span>"));
    // A "Next" that still arrives (a stale page) stays on the watch.
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_EQ(tree_.Selected(), watch);
}

TEST_F(PageRenderer, HeadlinesPagingWalksChannels) {
    Channel(1, 0, "First", 1);
    Channel(2, 0, "Middle", 2);
    Channel(3, 0, "Last", 3);
    News(1, 'N', "f", 45000.0);
    News(2, 'N', "m", 45000.0);
    News(3, 'N', "l", 45000.0);
    Load();
    renderer_->SetStyleName("Headlines.css");
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_TRUE(Has(Page(), "<span>&lt;Previous</span>"));
    EXPECT_TRUE(Has(Page(), "rss_tag_gotopage_next"));
    EXPECT_TRUE(Has(Page(), "/Headlines.css\""));
    EXPECT_EQ(model_.Item(0)->Data()->ReadFlag, kUnread);
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_EQ(tree_.Selected(), Node(2));
    EXPECT_TRUE(Has(Page(), "rss_tag_gotopage_prev"));
    renderer_->ShowChannelPage(TPageStep::Next);
    EXPECT_EQ(tree_.Selected(), Node(3));
    // The last channel with news: inactive "Next" and its items are read at once.
    EXPECT_TRUE(Has(Page(), "<span>Next&gt;</span>"));
    EXPECT_EQ(model_.Item(0)->Data()->ReadFlag, kRead);
    renderer_->ShowChannelPage(TPageStep::Previous);
    EXPECT_EQ(tree_.Selected(), Node(2));
}

TEST_F(PageRenderer, GroupPageLinksNameTheirNodes) {
    Group(101, 0, "Folder", 1);
    Channel(1, 101, "Child <b>", 1);
    Load();
    tree_.Select(Node(101, false));
    renderer_->ShowGroupPage();
    // A group without a link points at the program's own site.
    EXPECT_TRUE(Has(Page(), "<base href=\"https://www.tidewire.org/\">"));
    const std::string marker = "#rss_tag_group_";
    const size_t at = Page().find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::int64_t number = std::stoll(Page().substr(at + marker.size()));
    EXPECT_EQ(renderer_->GroupPageNode(number), Node(1));
    EXPECT_EQ(renderer_->GroupPageNode(0), nullptr);
    EXPECT_EQ(renderer_->GroupPageNode(-1), nullptr);
    EXPECT_TRUE(Has(Page(), "window.status='Child &lt;b&gt;'"));
}

TEST_F(PageRenderer, ItemPageOrWebPage) {
    Channel(1, 0, "C", 1);
    News(1, 'N', "blank", 45000.0, "   ", "http://example.com/blank");
    News(1, 'N', "text", 45000.0, "text", "http://example.com/text");
    Load();
    Show(Node(1));
    renderer_->ShowItem(*model_.Item(0));
    EXPECT_EQ(host_.opened, std::vector<std::string>{"http://example.com/blank reuse"});
    renderer_->ShowItem(*model_.Item(1));
    EXPECT_EQ(host_.itemPages.size(), 1u);
    global_->ClickOpenURL = true;
    renderer_->ShowItem(*model_.Item(1));
    EXPECT_EQ(host_.opened.back(), "http://example.com/text reuse");
}

// The page of an item shows its full text when the store keeps one, its description
// otherwise; relative pictures and links resolve against the item's link, else against the
// feed's address, on the item page and on the channel page alike.
TEST_F(PageRenderer, ItemPagesShowTheFullTextWithAddressesMadeAbsolute) {
    Channel(1, 0, "C", 1, "https://feed.example/blog/rss.xml");
    const std::string body = "<img src=\"pics/a.png\"> <a href=\"/about\">about</a> "
                             "<a href=\"#note\">note</a> <img src=\"//cdn.example/b.png\">";
    const std::int64_t withLink =
        News(1, 'N', "linked", 45000.0, "short", "https://site.example/posts/1.html");
    DB().SQLExec("insert into news_content(New_id,content) values(?,?)",
                 {withLink, "Full " + body});
    News(1, 'N', "unlinked", 45000.0, "Desc " + body, " ");
    Load();
    Show(Node(1));
    struct Case {
        const char* title;
        const char* text;
        const char* picture;
        const char* link;
    } cases[] = {
        {"linked", "Full ", "https://site.example/posts/pics/a.png", "https://site.example/about"},
        {"unlinked", "Desc ", "https://feed.example/blog/pics/a.png", "https://feed.example/about"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_GE(Row(c.title), 0);
        const std::string page = renderer_->BuildItemPage(*model_.Item(Row(c.title)));
        EXPECT_TRUE(Has(page, c.text));
        EXPECT_FALSE(Has(page, "short"));
        EXPECT_TRUE(Has(page, std::string("<img src=\"") + c.picture + "\">"));
        EXPECT_TRUE(Has(page, std::string("<a href=\"") + c.link + "\""));
        EXPECT_TRUE(Has(page, "<a href=\"#note\"")); // a fragment stays in the page
        EXPECT_TRUE(Has(page, "<img src=\"https://cdn.example/b.png\">"));
    }
    // The channel page shows the same texts with the same addresses.
    renderer_->SetStyleName("Default.css");
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_TRUE(Has(Page(), "Full <img src=\"https://site.example/posts/pics/a.png\">"));
    EXPECT_TRUE(Has(Page(), "Desc <img src=\"https://feed.example/blog/pics/a.png\">"));
}

// An item's enclosures: a line each with its kind, name, details and command links, every
// feed text escaped; an address that is not http(s) is never shown; the media's picture
// shows above a description without a picture of its own, on the item and channel pages.
TEST_F(PageRenderer, EnclosureLinesAndTheMediaPicture) {
    Channel(1, 0, "C", 1);
    const std::int64_t episode = News(1, 'N', "episode", 45000.0, "plain text");
    const std::int64_t pictured = News(1, 'N', "pictured", 44999.0, "<img src=\"http://p/own.png\">");
    const std::int64_t old = News(1, 'N', "old", 44998.0, "text");
    TEnclosureRow audio;
    audio.url = "http://cdn.example/ep%201.mp3?a=1&b=\"<x>\"";
    audio.type = "audio/mpeg\"><script>";
    audio.length = 3565158;
    audio.duration = 3723;
    audio.thumbnail = "https://cdn.example/cover.jpg?a=1&b=2";
    TEnclosureRow document;
    document.url = "https://cdn.example/notes.pdf";
    document.type = "application/pdf";
    TEnclosureRow unsafe;
    unsafe.url = "javascript:alert(1)";
    unsafe.thumbnail = "javascript:alert(2)";
    StoreItemEnclosures(DB(), episode, 1, {unsafe, audio, document});
    StoreItemEnclosures(DB(), pictured, 1, {audio});
    // Stored by an older build: no rows, only the tag.
    DB().SQLExec("update news set enclosure=? where New_id=?",
                 {"<enclosure url=\"http://cdn.example/old.ogg\"/>", old});
    const auto ids = DB().SQLQuery("select Enclosure_id from news_enclosure order by Enclosure_id");
    const std::string audioId(ids->Row(1)->Text(0)), documentId(ids->Row(2)->Text(0));
    Load();
    Show(Node(1));

    const std::string page = renderer_->BuildItemPage(*model_.Item(Row("episode")));
    EXPECT_FALSE(Has(page, "javascript:"));
    EXPECT_FALSE(Has(page, "<script>"));
    EXPECT_TRUE(Has(page, "<div class=\"enclosure audio\"><svg class=\"kind\""));
    EXPECT_TRUE(Has(page, "<a class=\"file\" href=\"http://cdn.example/ep%201.mp3?a=1&amp;b=&quot;"
                          "&lt;x&gt;&quot;\""));
    EXPECT_TRUE(Has(page, ">ep 1.mp3</a> <span class=\"details\">(audio/mpeg&quot;&gt;&lt;script&gt;, "
                          "3.4 MB, 1:02:03)</span>"));
    EXPECT_TRUE(Has(page, "<a class=\"command download\" href=\"#rss_tag_enclosure_download_" +
                              audioId + "\" title=\"Download this file\">Download</a>"));
    EXPECT_TRUE(Has(page, "<a class=\"command play\" href=\"#rss_tag_enclosure_play_" + audioId +
                              "\""));
    // A document downloads but does not play.
    EXPECT_TRUE(Has(page, "<div class=\"enclosure other\">"));
    EXPECT_TRUE(Has(page, "#rss_tag_enclosure_download_" + documentId + "\""));
    EXPECT_FALSE(Has(page, "#rss_tag_enclosure_play_" + documentId + "\""));
    EXPECT_TRUE(Has(page, "<div id=\"picture\"><img src=\"https://cdn.example/cover.jpg?a=1&amp;b=2\""));
    EXPECT_LT(page.find("id=\"picture\""), page.find("id=\"description\""));

    // A description's own picture is the item's picture.
    const std::string own = renderer_->BuildItemPage(*model_.Item(Row("pictured")));
    EXPECT_TRUE(Has(own, "class=\"enclosure audio\""));
    EXPECT_FALSE(Has(own, "id=\"picture\""));
    // An item stored without rows: its tag, under the id its commands carry.
    const std::string stored = renderer_->BuildItemPage(*model_.Item(Row("old")));
    EXPECT_TRUE(Has(stored, "#rss_tag_enclosure_play_" +
                                std::to_string(StoredTagEnclosureId(old)) + "\""));

    renderer_->SetStyleName("Default.css");
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_EQ(Count("class=\"enclosure "), 4);
    EXPECT_EQ(Count("id=\"picture\""), 1);
}

TEST(EnclosureLine, KindsNamesAndDurations) {
    struct Case {
        const char* url;
        const char* type;
        TEnclosureKind kind;
        bool playable;
        const char* name;
    } cases[] = {
        {"http://a/x.bin", "audio/mpeg", TEnclosureKind::Audio, true, "x.bin"},
        {"http://a/v", "VIDEO/mp4", TEnclosureKind::Video, true, "v"},
        {"http://a/f.MP3?dl=1#t", "", TEnclosureKind::Audio, true, "f.MP3"},
        {"http://a/f.webm", "application/octet-stream", TEnclosureKind::Video, true, "f.webm"},
        {"http://a/p.jpg", "", TEnclosureKind::Image, false, "p.jpg"},
        {"http://a/p.mp3", "image/jpeg", TEnclosureKind::Image, false, "p.mp3"},
        {"http://a/dir/", "application/pdf", TEnclosureKind::Other, false, "dir"},
        {"http://a", "", TEnclosureKind::Other, false, "http://a"},
        {"http://a/%E6%96%87%0A.txt", "", TEnclosureKind::Other, false, "\xE6\x96\x87%0A.txt"},
    };
    for (const Case& c : cases) {
        TEnclosureRow row;
        row.url = c.url;
        row.type = c.type;
        EXPECT_EQ(EnclosureKindOf(row), c.kind) << c.url;
        EXPECT_EQ(EnclosurePlayable(row), c.playable) << c.url;
        EXPECT_EQ(EnclosureFileName(c.url), c.name) << c.url;
    }
    EXPECT_EQ(FormatDuration(0), "0:00:00");
    EXPECT_EQ(FormatDuration(59), "0:00:59");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
    EXPECT_EQ(FormatDuration(36000 * 3 + 61), "30:01:01");
}

// An item without a link has no web page: clicking it or Enter shows its own page, whatever
// the click setting, instead of leaving the previous item's page.
// The fetched article wins over the feed's texts on the item page; the reader view shows it
// with its byline and site, sanitised again, or says on one line why there is none and shows
// the feed's text.
TEST_F(PageRenderer, FetchedArticlesAndTheReaderView) {
    Channel(1, 0, "C", 1, "https://feed.example/rss.xml");
    const std::int64_t id =
        News(1, 'N', "teased", 45000.0, "teaser only", "https://site.example/posts/1.html");
    DB().SQLExec("insert into news_content(New_id,content) values(?,?)", {id, "content text"});
    Load();
    Show(Node(1));
    const TNewsListItem& item = *model_.Item(Row("teased"));
    EXPECT_TRUE(Has(renderer_->BuildItemPage(item), "content text"));
    ASSERT_TRUE(StoreFullText(DB(), id, {"T", "B", "S", "<p>ARTICLE <img src=\"p.png\"></p>", "x"}));
    const std::string itemPage = renderer_->BuildItemPage(item);
    EXPECT_TRUE(Has(itemPage, "ARTICLE"));
    EXPECT_FALSE(Has(itemPage, "content text"));
    EXPECT_TRUE(Has(itemPage, "https://site.example/posts/p.png"));

    TReaderArticle article;
    article.found = true;
    article.title = "Headline <b>";
    article.byline = "Ann";
    article.site = "Site & Co";
    article.html = "<p onclick=\"x()\">BODY</p><script>bad()</script><img src=\"a/b.jpg\">";
    article.originalText = "Original page";
    const std::string reader = renderer_->BuildReaderPage(item, article);
    EXPECT_TRUE(Has(reader, "Headline &lt;b&gt;"));
    EXPECT_TRUE(Has(reader, "Ann &middot; Site &amp; Co"));
    EXPECT_TRUE(Has(reader, "<p>BODY</p>"));
    EXPECT_FALSE(Has(reader, "bad()"));
    EXPECT_FALSE(Has(reader, "onclick"));
    EXPECT_TRUE(Has(reader, "https://site.example/posts/a/b.jpg"));
    EXPECT_TRUE(Has(reader, "href=\"https://site.example/posts/1.html\">Original page</a>"));

    TReaderArticle none;
    none.note = "No article was found.";
    const std::string fallback = renderer_->BuildReaderPage(item, none);
    EXPECT_TRUE(Has(fallback, "<div id=\"readernote\">No article was found.</div>"));
    EXPECT_TRUE(Has(fallback, "ARTICLE")); // the item's own text, as its page shows it
    // Shown, it reaches the host as an item page.
    const size_t before = host_.itemPages.size();
    renderer_->ShowReaderPage(item, article);
    EXPECT_EQ(host_.itemPages.size(), before + 1);
}

TEST_F(PageRenderer, AnItemWithoutALinkShowsItsText) {
    Channel(1, 0, "C", 1);
    News(1, 'N', "linked", 45000.0, "first text", "http://example.com/1");
    News(1, 'N', "no link", 45000.0, "words of the linkless item", " ");
    News(1, 'N', "nothing", 45000.0, "", " ", "");
    Load();
    Show(Node(1));
    const int linked = Row("linked"), linkless = Row("no link"), empty = Row("nothing");
    ASSERT_TRUE(linked >= 0 && linkless >= 0 && empty >= 0);
    for (const bool clickOpens : {false, true}) {
        SCOPED_TRACE(clickOpens);
        global_->ClickOpenURL = clickOpens;
        list_->OpenItemAt(linked);
        list_->OpenItemAt(linkless);
        EXPECT_TRUE(Has(Page(), "words of the linkless item"));
        EXPECT_FALSE(Has(Page(), "id=\"readall\"")); // no web page to read more of
        // Enter (and double click) on it shows it too and opens nothing.
        list_->OpenItemAt(linked);
        const size_t opened = host_.opened.size();
        model_.Select(linkless);
        EXPECT_TRUE(list_->OpenItemWebPage(false).address.empty());
        EXPECT_TRUE(Has(Page(), "words of the linkless item"));
        EXPECT_EQ(host_.opened.size(), opened);
        // Neither link nor text: a page with its title still replaces the previous one.
        list_->OpenItemAt(empty);
        EXPECT_TRUE(Has(Page(), ">nothing<"));
        EXPECT_FALSE(Has(Page(), "<div id=\"time\">&middot;")); // no author, no dot
        EXPECT_FALSE(Has(Page(), "linkless"));
    }
    EXPECT_EQ(model_.Item(linkless)->Data()->ReadFlag, kRead);
}

// The dark look reaches every page the renderer writes: the root element carries the class
// the style sheets give dark colours, and every shipped style has such colours.
TEST_F(PageRenderer, DarkPagesCarryTheDarkVariant) {
    Group(101, 0, "G", 1);
    Channel(1, 101, "C", 1);
    News(1, 'N', "item", 45000.0, "text");
    Load();
    Show(Node(1));
    const auto pages = [&] {
        std::vector<std::string> written;
        renderer_->SetStyleName("Default");
        renderer_->ShowItem(*model_.Item(0));
        written.push_back(Page());
        renderer_->ShowEmptyPage(Node(1), TEmptyPage::NoNews);
        written.push_back(Page());
        renderer_->SetStyleName("Default.css");
        renderer_->ShowChannelPage(TPageStep::First);
        written.push_back(Page());
        renderer_->SetStyleName("Headlines.css");
        renderer_->ShowChannelPage(TPageStep::First);
        written.push_back(Page());
        tree_.Select(Node(101, false));
        renderer_->ShowGroupPage();
        written.push_back(Page());
        tree_.Select(Node(1));
        return written;
    };
    for (const std::string& page : pages())
        EXPECT_TRUE(page.starts_with("<html>")) << page.substr(0, 40);
    renderer_->DarkPages = true;
    for (const std::string& page : pages())
        EXPECT_TRUE(page.starts_with("<html class=\"dark\">")) << page.substr(0, 40);

    for (const char* style : {"Default.css", "Compact.css", "Headlines.css", "Paper.css"}) {
        const auto sheet = ReadWholeFile(std::string(TW_RESOURCE_DIR) + "/Media/" + style);
        ASSERT_TRUE(sheet) << style;
        EXPECT_TRUE(Has(*sheet, ":root.dark {")) << style;
        EXPECT_TRUE(Has(*sheet, "color-scheme: dark")) << style;
        // The desktop's own preference does not pick the colours behind the program's back.
        EXPECT_FALSE(Has(*sheet, "prefers-color-scheme")) << style;
    }
}

// An item without a description opens its link in a tab: only web and ftp links may go
// there; a script or data link would run in the reading pane.
TEST_F(PageRenderer, ItemLinksOpenOnlyWithWebOrFtpSchemes) {
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"https://example.com/a", true},
        {"ftp://example.com/f", true},
        {"javascript:alert(document.cookie)", false},
        {"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", false},
        {"file:///etc/passwd", false},
        {" JAVASCRIPT:alert(1)", false},
    };
    Channel(1, 0, "C", 1);
    for (const auto& c : cases)
        News(1, 'N', c.link, 45000.0, "", c.link);
    Load();
    Show(Node(1));
    for (int i = 0; i < model_.Count(); ++i) {
        const std::string link = model_.Item(i)->Data()->ItemLink;
        SCOPED_TRACE(link);
        const bool opened = std::any_of(std::begin(cases), std::end(cases),
                                        [&](const auto& c) { return c.link == link && c.opened; });
        host_.opened.clear();
        host_.refused.clear();
        renderer_->ShowItem(*model_.Item(i));
        EXPECT_TRUE(host_.itemPages.empty());
        if (opened) {
            EXPECT_EQ(host_.opened, std::vector<std::string>{link + " reuse"});
            EXPECT_TRUE(host_.refused.empty());
        } else {
            EXPECT_TRUE(host_.opened.empty());
            EXPECT_EQ(host_.refused, std::vector<std::string>{link});
        }
        // The news list's Enter and "Show in New Tab" go by the same rule.
        model_.Select(i);
        const TItemWebPage page = list_->OpenItemWebPage(false);
        EXPECT_EQ(page.address, opened ? link : "");
        EXPECT_EQ(page.refusedLink, opened ? "" : link);
    }
    // The program's own offline copy opens whatever the feed's link says.
    const std::string copy = home_ + "copy.htm";
    WriteFileAtomically(copy, "<p>copy</p>");
    list_->OfflineCopyPath = [&](const TNewsListItem&) { return copy; };
    global_->UseDownLoad = true;
    model_.Select(0);
    for (int i = 0; i < model_.Count(); ++i) {
        EXPECT_EQ(list_->ItemWebPage(*model_.Item(i), true).address, copy);
        host_.opened.clear();
        renderer_->ShowItem(*model_.Item(i));
        EXPECT_EQ(host_.opened, std::vector<std::string>{copy + " reuse"});
    }
}

TEST_F(PageRenderer, StyleMenuAndChoice) {
    const std::string shipped = home_ + "shipped/";
    const std::string own = home_ + "Media/";
    std::filesystem::create_directories(shipped);
    std::filesystem::create_directories(own);
    for (const char* name : {"Default.css", "Headlines.css", "Paper.css", "notes.txt"})
        std::ofstream(shipped + name) << "";
    std::ofstream(own + "paper.css") << "";
    std::ofstream(own + "Mine.css") << "";
    Channel(1, 0, "C", 1);
    News(1, 'N', "one", 45000.0);
    Load();
    renderer_->MediaFolders = {own, shipped};
    auto styles = renderer_->LoadStyleMenu();
    std::sort(styles.begin(), styles.end());
    EXPECT_EQ(styles,
              (std::vector<std::string>{"Default.css", "Headlines.css", "Mine.css", "paper.css"}));
    EXPECT_EQ(renderer_->MediaFile("PAPER.css"), own + "paper.css");
    EXPECT_EQ(renderer_->MediaFile("read.gif"), shipped + "read.gif");

    Show(Node(1));
    EXPECT_FALSE(renderer_->StyleMode());
    renderer_->PagePos = 5;
    renderer_->ChooseStyle("Default.css");
    EXPECT_TRUE(renderer_->StyleMode());
    EXPECT_TRUE(list_->StyleMode);
    EXPECT_EQ(PageCountShown(), 1);
    EXPECT_TRUE(Has(Page(), "Page 1/1"));
    renderer_->SetStyleName("default");
    EXPECT_FALSE(renderer_->StyleMode());
}

// A translated language leaves no English on the pages: the page number and the inactive
// paging words come from the language texts too.
TEST_F(PageRenderer, TranslatedPagesCarryNoEnglish) {
    Channel(1, 0, "Many", 1);
    Channel(2, 0, "Second", 2);
    for (int i = 0; i < 10; ++i)
        News(1, 'N', "item " + std::to_string(i), 45000.0 + i);
    News(2, 'N', "other", 45000.0);
    Load();
    global_->CssNextChannel = false;
    renderer_->Texts.PageNumber = "第 %d/%d 页";
    renderer_->Texts.Next = "下一页";
    renderer_->Texts.Previous = "上一页";
    renderer_->SetStyleName("Default.css");
    Show(Node(1));
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_TRUE(Has(Page(), "<span class='pagenumber'>第 1/2 页</span>"));
    EXPECT_TRUE(Has(Page(), "<span>&lt;上一页</span>"));
    renderer_->ShowChannelPage(TPageStep::Last);
    EXPECT_TRUE(Has(Page(), "第 2/2 页"));
    EXPECT_TRUE(Has(Page(), "<span>下一页&gt;</span>"));
    renderer_->SetStyleName("Headlines.css");
    Show(Node(2));
    renderer_->ShowChannelPage(TPageStep::First);
    EXPECT_TRUE(Has(Page(), "<span>下一页&gt;</span>"));
    for (const char* english : {"Page ", "Next&gt;", "Previous<"})
        EXPECT_FALSE(Has(Page(), english)) << english;
    // A language text is no printf format: only "%d" is filled, anything else stays.
    EXPECT_EQ(FormatPageNumber("%s %d/%d %n%d", 3, 7), "%s 3/7 %n%d");
    EXPECT_EQ(FormatPageNumber("Page", 1, 2), "Page");
}

// With the window's media address set, no page refers to a local file.
TEST_F(PageRenderer, MediaAddressesFollowTheWindowsScheme) {
    Group(101, 0, "Folder", 0);
    Channel(1, 101, "One", 1);
    News(1, 'N', "item", 45000.0);
    Load();
    renderer_->MediaUrlBase = "tidewire://page/media/";
    for (const char* style : {"Default.css", "Headlines.css"}) {
        renderer_->SetStyleName(style);
        Show(Node(1));
        renderer_->ShowChannelPage(TPageStep::First);
        EXPECT_FALSE(Has(Page(), "file:")) << style;
        EXPECT_TRUE(Has(Page(), "tidewire://page/media/unread.gif")) << style;
    }
    tree_.Select(Node(101, false));
    renderer_->ShowGroupPage();
    EXPECT_FALSE(Has(Page(), "file:"));
    EXPECT_TRUE(Has(Page(), "tidewire://page/media/feed.gif"));
}

// The reading pane never keeps the page of a node that is no longer shown: an empty channel,
// a cleared one and an empty selection each get a page that says why.
TEST_F(PageRenderer, EmptyPagesReplaceStalePages) {
    struct Answers : MessageBoxHandler {
        int Show(const MessageRequest&) override { return mbYes; }
    } answers;
    SetMessageBoxHandler(&answers);
    Channel(1, 0, "Full", 1);
    Channel(2, 0, "Hollow", 2);
    Channel(3, 0, "Other", 3);
    News(1, 'N', "full item", 45000.0, "text of the full item");
    News(3, 'N', "other item", 45000.0, "text of the other item");
    Load();
    renderer_->SetStyleName("Default");
    tree_.Select(Node(1));
    list_->ShowNodeNews(Node(1), true, true);
    EXPECT_TRUE(Has(Page(), "text of the full item"));
    // An empty channel with the default style: an item page used to be left as it was.
    const size_t shown = host_.itemPages.size();
    tree_.Select(Node(2));
    list_->ShowNodeNews(Node(2), true, true);
    ASSERT_EQ(host_.itemPages.size(), shown + 1);
    EXPECT_TRUE(Has(Page(), "Hollow"));
    EXPECT_TRUE(Has(Page(), "No news item"));
    EXPECT_FALSE(Has(Page(), "full item"));

    renderer_->ShowEmptyPage(Node(2), TEmptyPage::Updating);
    EXPECT_TRUE(Has(Page(), "It is being updated now."));
    renderer_->ShowEmptyPage(nullptr, TEmptyPage::NoSelection);
    EXPECT_TRUE(Has(Page(), "No channel is selected."));
    EXPECT_EQ(renderer_->PageFirst, -1);

    // Clearing the listed channel empties the page; clearing another keeps list and page.
    renderer_->SetStyleName("Default.css");
    tree_.Select(Node(1));
    list_->ShowNodeNews(Node(1), true, true);
    ASSERT_TRUE(Has(Page(), "full item"));
    const size_t listPages = host_.listPages.size();
    list_->Commands().ClearNodeNews(Node(3));
    EXPECT_EQ(host_.listPages.size(), listPages);
    EXPECT_EQ(model_.Count(), 1);
    list_->Commands().ClearNodeNews(Node(1));
    EXPECT_EQ(host_.listPages.size(), listPages + 1);
    EXPECT_TRUE(model_.Empty());
    EXPECT_TRUE(Has(Page(), "No news item"));
    EXPECT_FALSE(Has(Page(), "full item"));
    SetMessageBoxHandler(nullptr);
}

} // namespace
} // namespace tw
