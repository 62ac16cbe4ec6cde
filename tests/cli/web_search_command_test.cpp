// tidewire-cli discover and websearch as a user runs them: the feeds of a saved page and of a
// served one (text and JSON), a document that is not a page, the result addresses of a
// phrase, the errors for unknown engines and engines without feed output, and a feed search
// that makes its channel below "Web Search" once and is then updated like any channel.
#include "cli_runner.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::HasSubstr;
using RunResult = tw::test::CliRun;

// No zone is passed; none of these outputs contains a time.
RunResult RunCli(const std::vector<std::string>& arguments) {
    return tw::test::RunProgram(TW_CLI_PROGRAM, arguments);
}

// The page has three feed links. One is an uppercase LINK without rel whose title contains &amp;,
// one is an Atom link with an absolute path, and one repeats feed.xml without a title. discover
// must list feed.xml once with the decoded title, resolved against /blog/.
const char* const kPage =
    R"(<html><head><LINK TYPE='application/rss+xml' HREF='feed.xml' TITLE='Posts &amp; notes'>)"
    R"(<link rel="alternate" type="application/atom+xml" href="/atom.xml">)"
    R"(<link rel="alternate" type="application/rss+xml" href="feed.xml"></head><body></body></html>)";

class CliWebSearch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-websearch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    RunResult Cli(std::vector<std::string> words) {
        words.insert(words.begin(), {"--home", home_});
        return RunCli(words);
    }
    std::string home_;
    tw::test::TestHttpServer server_;
};

TEST_F(CliWebSearch, DiscoverPrintsResolvedFeedsOnce) {
    server_.ServeText("/blog/index.html", kPage, "text/html; charset=utf-8");
    const RunResult text = Cli({"discover", server_.Url("/blog/index.html")});
    ASSERT_EQ(text.status, 0) << text.err;
    // Each feed gets one line of title, tab and address; a feed without a title starts its line
    // with the tab.
    EXPECT_EQ(text.out, "Posts & notes\t" + server_.Url("/blog/feed.xml") + "\n\t" +
                            server_.Url("/atom.xml") + "\n");

    // A saved page: absolute links are offered; relative ones name files, which are not.
    const std::string file = home_ + "page.html";
    std::ofstream(file)
        << "<html><head><link type=\"application/rss+xml\" href=\"local.xml\">"
           "<link rel=alternate type=\"application/atom+xml\" title=\"\xE4\xB8\xAD\" "
           "href=\"https://a.example/f?x=1&amp;y=2\"></head></html>";
    const RunResult json = Cli({"discover", file, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto value = nlohmann::json::parse(json.out);
    // Only the absolute link is offered. Its UTF-8 title is kept as it is, and the &amp; in its
    // href comes back as &.
    ASSERT_EQ(value["feeds"].size(), 1u);
    EXPECT_EQ(value["feeds"][0]["title"], "\xE4\xB8\xAD");
    EXPECT_EQ(value["feeds"][0]["address"], "https://a.example/f?x=1&y=2");
    // With --base, local.xml resolves against the base's folder, so both links are listed in
    // document order, the untitled one first.
    const RunResult based = Cli({"discover", file, "--base", "http://saved.example/dir/p.html"});
    EXPECT_EQ(based.out,
              "\thttp://saved.example/dir/local.xml\n\xE4\xB8\xAD\thttps://a.example/f?x=1&y=2\n");

    // The document is served as application/rss+xml and is itself a feed, so it is refused rather
    // than searched for links.
    server_.ServeText("/feed.xml", "<rss version=\"2.0\"><channel/></rss>", "application/rss+xml");
    const RunResult notPage = Cli({"discover", server_.Url("/feed.xml")});
    EXPECT_EQ(notPage.status, 1);
    EXPECT_THAT(notPage.err, HasSubstr("not a web page"));
    const RunResult missing = Cli({"discover", server_.Url("/none.html")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot fetch"));
}

// The phrase is encoded into the engine's search URL: & becomes %26, # becomes %23, % becomes %25
// and spaces become +. The msn engine writes its percent escapes of the UTF-8 bytes in lowercase.
TEST_F(CliWebSearch, PrintsResultAddressesAndRefusesWhatCannotBeDone) {
    RunResult run = Cli({"websearch", "a&b #c 100%"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "https://www.google.com/search?&q=a%26b+%23c+100%25\n");
    run = Cli({"websearch", "\xE4\xB8\xAD\xE6\x96\x87", "--engine", "msn"});
    EXPECT_EQ(run.out, "https://www.bing.com/search?q=%e4%b8%ad%e6%96%87\n");
    run = Cli({"websearch", "x", "--engine", "Nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("no search engine named Nope"));
    run = Cli({"websearch", "x", "--engine", "Yahoo", "--feed"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("offers no result feed"));
}

TEST_F(CliWebSearch, FeedSearchChannelIsMadeOnceAndUpdated) {
    server_.ServeText("/rss?q=tide+wire",
                      "<rss version=\"2.0\"><channel><title>Results</title>"
                      "<item><title>One</title><link>http://r.example/1</link></item>"
                      "<item><title>Two</title><link>http://r.example/2</link></item>"
                      "</channel></rss>");
    // Engine Local comes from this file. The phrase "tide wire" goes into the Feed template in
    // place of brantleword as tide+wire, which is the path served above.
    std::ofstream(home_ + "SearchEngines.ini")
        << "[Local]\nSearch=" << server_.Url("/find?q=brantleword")
        << "\nFeed=" << server_.Url("/rss?q=brantleword") << "\n";

    const RunResult first = Cli({"websearch", "tide wire", "--engine", "local", "--feed"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("added ["));
    // The second call differs in the case of both the phrase and the engine name, and still finds
    // the same channel.
    const RunResult second = Cli({"websearch", "Tide Wire", "--engine", "Local", "--feed"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("exists ["));
    const RunResult update = Cli({"update", "--all"});
    ASSERT_EQ(update.status, 0) << update.err;
    // The result feed was requested exactly once across all three runs.
    EXPECT_EQ(server_.RequestsFor("/rss?q=tide+wire").size(), 1u);

    // The store is opened directly to check what the runs left behind: one group of kind 2 named
    // Web Search, one channel named after engine and phrase, and its two items.
    tw::TliteDB db;
    db.SetDefaultDir(home_ + "Data/");
    db.SetDatabase("NewsChannel.db");
    db.Connect();
    EXPECT_EQ(db.SQLValue("select count(*) from ChannelGroup where kind=2", {}, ""), "1");
    EXPECT_EQ(db.SQLValue("select title from ChannelGroup where kind=2", {}, ""), "Web Search");
    EXPECT_EQ(db.SQLValue("select count(*) from Channel", {}, ""), "1");
    EXPECT_EQ(db.SQLValue("select title from Channel", {}, ""), "Local-tide wire");
    EXPECT_EQ(db.SQLValue("select count(*) from News", {}, ""), "2");
}

} // namespace
