// tidewire-cli download and icons, run as a user would, over a store filled by add and
// update from a local server: pages saved under hostile item titles, icons found or the
// reason given, and clear errors for unknown channels.
#include "cli_runner.h"
#include "test_http_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using RunResult = tw::test::CliRun;

// The caller supplies every argument, --home included.
RunResult RunCli(const std::vector<std::string>& arguments) {
    return tw::test::RunProgram(TW_CLI_PROGRAM, arguments);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// SetUp fills one channel from a feed whose two item links point back to pages on the same server.
// channel_ keeps the channel number read from the list output.
class CliSharing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-clisharing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // The channel title holds a slash. One item title holds ':' and '?', and the other is a
        // relative path that climbs three folders. The download test checks the file names built
        // from them.
        server_.ServeText("/feed.xml",
                          "<rss version=\"2.0\"><channel><title>Site/News</title>"
                          "<item><title>Why: now?</title><link>" +
                              server_.Url("/p1") +
                              "</link></item><item><title>../../../outside</title><link>" +
                              server_.Url("/p2") + "</link></item></channel></rss>");
        server_.ServeText("/p1", "<html>first page</html>", "text/html");
        server_.ServeText("/p2", "<html>second page</html>", "text/html");
        ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/feed.xml")}).status, 0);
        const RunResult update = RunCli({"--home", home_, "update", "--all"});
        ASSERT_EQ(update.status, 0) << update.err;
        const RunResult list = RunCli({"--home", home_, "list"});
        // Takes the bracketed digits on the line that holds the channel title. The greedy .* stops
        // at the line end, so the last bracket on that line is used.
        std::smatch match;
        ASSERT_TRUE(std::regex_search(list.out, match, std::regex("Site/News.*\\[(\\d+)\\]")))
            << list.out;
        channel_ = match[1];
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    std::string home_;
    std::string channel_;
    tw::test::TestHttpServer server_;
};

TEST_F(CliSharing, DownloadSavesEachPageInsideTheChannelFolder) {
    const RunResult run = RunCli({"--home", home_, "download", "--channel", channel_});
    ASSERT_EQ(run.status, 0) << run.err;
    // The slash in "Site/News" becomes an underscore, so the channel gets a single folder under
    // DownLoad.
    const std::string folder = home_ + "DownLoad/Site_News/";
    // "Why: now?" loses its ':' and '?'. The climbing title keeps no slash, so both pages land
    // inside the channel folder. The report line starts with "saved" and three spaces.
    EXPECT_NE(run.out.find("saved   " + folder + "Why now.html"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("saved   " + folder + "_.....outside.html"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("2 of 2 pages saved in " + folder), std::string::npos) << run.out;
    // Each saved file holds the page body exactly as the server sent it.
    EXPECT_EQ(ReadFile(folder + "Why now.html"), "<html>first page</html>");
    EXPECT_EQ(ReadFile(folder + "_.....outside.html"), "<html>second page</html>");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Unknown and non-numeric channel numbers, and a missing --channel, all fail with status 1 and
    // an exact message. icons shares the unknown-number message.
    const Case errors[] = {
        {{"download", "--channel", "999"}, "no feed channel with the number 999"},
        {{"download", "--channel", "x"}, "not a channel number: x"},
        {{"download"}, "--channel ID is required"},
        {{"icons", "--channel", "999"}, "no feed channel with the number 999"},
    };
    for (const Case& c : errors) {
        std::vector<std::string> arguments = {"--home", home_};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult bad = RunCli(arguments);
        EXPECT_EQ(bad.status, 1) << c.message;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

TEST_F(CliSharing, IconsPrintTheFileOrTheReason) {
    // At first the server has no page at "/", so the channel gets "no icon: " followed by a reason
    // instead of a file.
    RunResult run = RunCli({"--home", home_, "icons", "--all"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Site/News [" + channel_ + "]: no icon: "), std::string::npos)
        << run.out;

    // The byte string is built with an explicit length of eight, followed by "pixels".
    const std::string icon = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    // The home page now names the icon through a shortcut icon link, which the icons command must
    // follow to /img/i.png.
    server_.ServeText("/", "<link rel=\"shortcut icon\" href=\"/img/i.png\">", "text/html");
    server_.ServeText("/img/i.png", icon, "image/png");
    // A site without an icon is asked again a day later; a new home lets the test go on now.
    std::filesystem::remove(home_ + "Data/lib/IconState.lib");
    run = RunCli({"--home", home_, "icons", "--channel", channel_});
    ASSERT_EQ(run.status, 0) << run.err;
    // The icon is stored in Favicons under the host and port joined by an underscore, with the
    // .ico extension even for PNG bytes.
    const std::string file =
        home_ + "Favicons/127.0.0.1_" + std::to_string(server_.Port()) + ".ico";
    EXPECT_NE(run.out.find("Site/News [" + channel_ + "]: " + file), std::string::npos) << run.out;
    // The saved file must match the served bytes exactly.
    EXPECT_EQ(ReadFile(file), icon);
}

} // namespace
