// Full text: tidewire-extract on saved pages and on pages served on 127.0.0.1, and
// tidewire-cli fulltext and update keeping the articles that pages, search and render use.
#include "cli_runner.h"
#include "test_http_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using RunResult = test::CliRun;

// The saved test pages live in the fulltext folder under TW_TEST_DATA_DIR; the trailing slash lets
// file names be appended directly.
const std::string kData = std::string(TW_TEST_DATA_DIR) + "/fulltext/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs the extractor program rather than the command-line client, with the arguments as given.
RunResult Extract(const std::vector<std::string>& arguments) {
    return test::RunProgram(TW_EXTRACT_PROGRAM, arguments);
}

class FullText : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-ft-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
    }
    void TearDown() override {
        server_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    RunResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgram(TW_CLI_PROGRAM, arguments);
    }
    // Serves a saved page under a path with a UTF-8 HTML content type.
    void ServePage(const std::string& path, const std::string& file) {
        test::TestHttpResource page;
        page.body = ReadFile(kData + file);
        page.contentType = "text/html; charset=utf-8";
        server_.Serve(path, page);
    }
    // The feed has two items. Harbour's link serves the article page and Sign in's link serves the
    // page without an article, so an update with full text on keeps one of two.
    std::string Feed() const {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Courier</title>"
               "<link>" + server_.Url("/") + "</link>"
               "<item><title>Harbour lights</title><link>" + server_.Url("/news/harbour.html") +
               "</link><description>Only a teaser.</description></item>"
               "<item><title>Sign in</title><link>" + server_.Url("/login.html") +
               "</link><description>Teaser two.</description></item></channel></rss>";
    }

    std::string home_;
    test::TestHttpServer server_;
};

TEST_F(FullText, SavedArticleKeepsItsTextAndLosesTheSiteAroundIt) {
    // --base gives the saved page an address, and the page's relative links are resolved against
    // it.
    RunResult run = Extract({"--json", "--base", "https://news.example.org/local/2026/harbour.html",
                             kData + "article.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json answer = nlohmann::json::parse(run.out);
    EXPECT_EQ(answer["title"], "Harbour lights return to the old quay");
    EXPECT_EQ(answer["byline"], "Mara Lindqvist");
    EXPECT_EQ(answer["site"], "The Coastline Courier");
    const std::string html = answer["html"];
    const std::string text = answer["text"];
    for (const char* paragraph : {"PARA-ONE", "PARA-TWO", "PARA-THREE", "PARA-FOUR", "PARA-FIVE"}) {
        EXPECT_TRUE(Has(html, paragraph)) << paragraph;
        EXPECT_TRUE(Has(text, paragraph)) << paragraph;
    }
    // The reported length is checked only to be above 1000.
    EXPECT_GT(answer["length"].get<int>(), 1000);
    // Navigation, advert, comments, sidebar and footer stay behind.
    for (const char* chrome : {"NAVLINK", "ADVERT-TEXT", "COMMENT-TEXT", "SIDEBAR-LINK",
                               "FOOTER-TEXT"}) {
        EXPECT_FALSE(Has(html, chrome)) << chrome;
        EXPECT_FALSE(Has(text, chrome)) << chrome;
    }
    // Relative addresses are absolute against the page's address.
    EXPECT_TRUE(Has(html, "src=\"https://news.example.org/local/2026/images/quay-lamps.jpg\""))
        << html;
    EXPECT_TRUE(Has(html, "href=\"https://news.example.org/local/history/quay.html\"")) << html;
    // No script and no handler survive.
    for (const char* unsafe : {"<script", "stealCookies", "onerror", "onclick", "onload",
                               "steal()", "track()"})
        EXPECT_FALSE(Has(html, unsafe)) << unsafe;
}

TEST_F(FullText, PagesWithoutAnArticleAndPagesThatNeverEndAreReportedAsSuch) {
    // Each failure has its own exit status, with an error word in the JSON on standard output: 3
    // for no article, 5 for a page that cannot be loaded, and 4 for the time limit.
    RunResult none = Extract({"--json", kData + "no_article.html"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(nlohmann::json::parse(none.out)["error"], "no-article") << none.out;

    RunResult missing = Extract({"--json", kData + "no-such-page.html"});
    EXPECT_EQ(missing.status, 5);
    EXPECT_EQ(nlohmann::json::parse(missing.out)["error"], "load");

    // Headers and half the page, then nothing: the time limit ends the run, not the page.
    test::TestHttpResource stalled;
    stalled.body = ReadFile(kData + "article.html");
    stalled.contentType = "text/html";
    // hang makes the server stall after the headers and part of the body, so only the time limit
    // can end the run.
    stalled.hang = true;
    server_.Serve("/stalled.html", stalled);
    const auto started = std::chrono::steady_clock::now();
    // A 2-second limit is given, and the elapsed time is measured on the steady clock.
    RunResult slow = Extract({"--json", "--time-limit", "2", server_.Url("/stalled.html")});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    EXPECT_EQ(slow.status, 4) << slow.out << slow.err;
    EXPECT_EQ(nlohmann::json::parse(slow.out)["error"], "timeout");
    // Well before the 20 s a page gets unless told otherwise.
    EXPECT_LT(seconds, 12);
}

TEST_F(FullText, ServedPageGoesThroughTheProxyOfTheSettings) {
    ServePage("/story.html", "article.html");
    {
        std::ofstream settings(home_ + "Tidewire.ini");
        // UseProxy=2 with the local server as proxy: the page's address is on the .invalid domain,
        // so its request can only reach the server through the proxy setting.
        settings << "[Internet Explorer]\nUseProxy=2\nProxyServer=127.0.0.1\nProxyPort="
                 << server_.Port() << "\n";
    }
    const std::string address = "http://news.tidewire.invalid/story.html";
    // --home points the extractor at the settings file just written.
    RunResult run = Extract({"--json", "--home", home_, address});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json answer = nlohmann::json::parse(run.out);
    // The image resolves against the requested address, not against the proxy's.
    EXPECT_TRUE(Has(answer["html"], "src=\"http://news.tidewire.invalid/images/quay-lamps.jpg\""));
    const auto requests = server_.RequestsFor("/story.html");
    ASSERT_EQ(requests.size(), 1u);
    // A request sent through a proxy names the whole address as its target, which shows that the
    // proxy path was taken.
    EXPECT_EQ(requests[0].target, address);
    // Nothing else of the page was asked for: pictures load only when the page is shown.
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(FullText, UpdateKeepsTheArticlesOfChannelsWithFullTextOn) {
    server_.ServeText("/feed.xml", Feed());
    ServePage("/news/harbour.html", "article.html");
    ServePage("/login.html", "no_article.html");
    ASSERT_EQ(Cli({"add", server_.Url("/feed.xml")}).status, 0);

    // Channel 99 does not exist, and "maybe" is neither on nor off, so both are refused.
    EXPECT_EQ(Cli({"fulltext", "--channel", "99", "on"}).status, 1);
    RunResult bad = Cli({"fulltext", "--channel", "2", "maybe"});
    EXPECT_EQ(bad.status, 1);
    // The test turns full text on for channel 2, the number it expects add to have given the new
    // channel.
    RunResult on = Cli({"fulltext", "--channel", "2", "on"});
    ASSERT_EQ(on.status, 0) << on.err;

    RunResult update = Cli({"update"});
    ASSERT_EQ(update.status, 0) << update.err;
    // One of two articles is kept. The login page has no article and is reported with its address
    // and the reason.
    EXPECT_TRUE(Has(update.out, "full text: 1 of 2 articles kept")) << update.out;
    EXPECT_TRUE(Has(update.out, "no full text: " + server_.Url("/login.html") +
                                    ": no article found on the page"))
        << update.out;

    // Local search finds words only the article has; the item's page shows the article.
    RunResult search = Cli({"search", "PARA-THREE"});
    EXPECT_TRUE(Has(search.out, "Harbour lights")) << search.out << search.err;
    const std::string page = home_ + "item.html";
    // Item 1 is Harbour lights. Its page shows the article, with the image resolved against the
    // article's address, and the teaser does not appear.
    RunResult render = Cli({"render", "--item", "1", page});
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string html = ReadFile(page);
    EXPECT_TRUE(Has(html, "PARA-FIVE"));
    EXPECT_TRUE(Has(html, server_.Url("/news/images/quay-lamps.jpg")));
    EXPECT_FALSE(Has(html, "Only a teaser."));

    // A second update fetches nothing again.
    RunResult again = Cli({"update"});
    // The second update prints no full-text line, so the items handled by the first update are not
    // fetched again.
    EXPECT_FALSE(Has(again.out, "full text:")) << again.out;

    // fulltext --item prints the article; an item without one is an error that says why.
    RunResult item = Cli({"fulltext", "--item", "1"});
    // The printed JSON carries the same fields as the extractor's answer.
    ASSERT_EQ(item.status, 0) << item.err;
    const nlohmann::json answer = nlohmann::json::parse(item.out);
    for (const char* field : {"title", "byline", "site", "html", "text", "length"})
        EXPECT_TRUE(answer.contains(field)) << field;
    // Item 2's page has no article, so --store fails, with a message saying where no article was
    // found.
    RunResult login = Cli({"fulltext", "--item", "2", "--store"});
    EXPECT_EQ(login.status, 1);
    EXPECT_TRUE(Has(login.err, "no article at")) << login.err;
    // There is no item 77, so the run ends with status 1.
    EXPECT_EQ(Cli({"fulltext", "--item", "77"}).status, 1);

    // Switched off, new items are left as the feed sent them.
    ASSERT_EQ(Cli({"fulltext", "--channel", "2", "off"}).status, 0);
}

} // namespace
} // namespace tw
