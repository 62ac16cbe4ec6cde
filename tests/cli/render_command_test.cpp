// tidewire-cli render, run as a user would run it, over a store filled by add and update
// from a local feed server: the channel page with a chosen style and page, an item page,
// hostile feed text made harmless, and the errors for bad requests.
#include "cli_runner.h"
#include "test_http_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using RunResult = tw::test::CliRun;

RunResult RunCli(const std::vector<std::string>& arguments) {
    return tw::test::RunProgram(TW_CLI_PROGRAM, arguments);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CliRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-render-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        std::string items;
        for (int i = 1; i <= 10; ++i)
            items += "<item><title>Item " + std::to_string(i) + "</title><link>http://x.example/" +
                     std::to_string(i) + "</link><description>text " + std::to_string(i) +
                     "</description></item>";
        server_.ServeText("/many.xml", "<rss version=\"2.0\"><channel><title>Many &amp; more"
                                       "</title><link>http://x.example/</link>" +
                                           items + "</channel></rss>");
        server_.ServeText(
            "/hostile.xml",
            "<rss version=\"2.0\"><channel><title>Hostile</title><item><title>&lt;script&gt;"
            "alert(1)&lt;/script&gt;</title><link>javascript:alert(2)</link><description>"
            "<![CDATA[<p onclick=\"alert(3)\">kept</p><iframe src=\"http://evil.example/\">"
            "</iframe><script>alert(4)</script>]]></description></item></channel></rss>");
        ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/many.xml")}).status, 0);
        ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/hostile.xml")}).status, 0);
        server_.ServeFile("/hostile.json",
                          std::string(TW_TEST_DATA_DIR) + "/feeds/json_hostile.json",
                          "application/feed+json");
        ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/hostile.json")}).status, 0);
        const RunResult update = RunCli({"--home", home_, "update", "--all"});
        ASSERT_EQ(update.status, 0) << update.err;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    std::string home_;
    tw::test::TestHttpServer server_;
};

TEST_F(CliRender, UntitledItemsAreKeptOnceAcrossUpdates) {
    const std::string item = "<item><description>&lt;p&gt;No title, only this text&lt;/p&gt;"
                             "</description><link>http://u.example/1</link></item>";
    server_.ServeText("/untitled.xml", "<rss version=\"2.0\"><channel><title>Untitled</title>" +
                                           item + "</channel></rss>");
    ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/untitled.xml")}).status, 0);
    ASSERT_EQ(RunCli({"--home", home_, "update", "--all"}).status, 0);
    RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_NE(run.out.find("Untitled(1/1)"), std::string::npos) << run.out;
    // A changed text with the same item: the title made from the description finds it stored.
    server_.ServeText("/untitled.xml", "<rss version=\"2.0\"><channel><title>Untitled</title>\n\n" +
                                           item + "</channel></rss>");
    ASSERT_EQ(RunCli({"--home", home_, "update", "--all"}).status, 0);
    run = RunCli({"--home", home_, "list"});
    EXPECT_NE(run.out.find("Untitled(1/1)"), std::string::npos) << run.out;
    const std::string out = home_ + "page.html";
    ASSERT_EQ(RunCli({"--home", home_, "render", "--channel", "5", out}).status, 0);
    EXPECT_NE(ReadFile(out).find("No title, only this text"), std::string::npos);
}

TEST_F(CliRender, ChannelPagesItemPagesAndErrors) {
    const std::string out = home_ + "page.html";
    // The first channel added has the number 2 (after the root), the second 3.
    RunResult run = RunCli(
        {"--home", home_, "render", "--channel", "2", "--page", "2", "--style", "Paper.css", out});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = ReadFile(out);
    EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(page.find("Page 2/2"), std::string::npos);
    EXPECT_NE(page.find("/Paper.css\""), std::string::npos);
    EXPECT_NE(page.find(">Many &amp; more</a>"), std::string::npos);
    // Rendering reads only: the items stay unread.
    run = RunCli({"--home", home_, "list"});
    EXPECT_NE(run.out.find("Many & more(10/10)"), std::string::npos) << run.out;

    run = RunCli({"--home", home_, "render", "--channel", "3", out});
    ASSERT_EQ(run.status, 0) << run.err;
    page = ReadFile(out);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
    EXPECT_EQ(page.find("<iframe"), std::string::npos);
    EXPECT_EQ(page.find("onclick=\"alert"), std::string::npos);
    // Markup is removed from titles after decoding, a script element with its code; the
    // untitled item then takes its title from its description's text.
    EXPECT_EQ(page.find("alert(1)"), std::string::npos);
    EXPECT_NE(page.find("<p>kept</p>"), std::string::npos);

    // The same for a JSON feed's item: script in its content_html does not reach the page.
    run = RunCli({"--home", home_, "render", "--channel", "4", out});
    ASSERT_EQ(run.status, 0) << run.err;
    page = ReadFile(out);
    EXPECT_NE(page.find("Hostile item"), std::string::npos);
    EXPECT_NE(page.find("<p>Visible text</p>"), std::string::npos);
    // The page's own script is the only one; nothing of the feed's code remains.
    for (const char* unsafe : {"alert(", "onerror", "javascript:"})
        EXPECT_EQ(page.find(unsafe), std::string::npos) << unsafe;

    run = RunCli({"--home", home_, "render", "--item", "1", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(out).find("#rss_tag_Label_1"), std::string::npos);

    const std::vector<std::vector<std::string>> bad = {
        {"render", out},
        {"render", "--item", "1", "--channel", "2", out},
        {"render", "--channel", "x", out},
        {"render", "--channel", "2", "--page", "3", out},
        {"render", "--channel", "2", "--style", "Missing.css", out},
        {"render", "--item", "999", out},
        {"render", "--channel", "2"},
    };
    for (std::vector<std::string> arguments : bad) {
        arguments.insert(arguments.begin(), {"--home", home_});
        run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << arguments[3];
        EXPECT_EQ(run.err.rfind("tidewire-cli: ", 0), 0u) << run.err;
    }
}

} // namespace
