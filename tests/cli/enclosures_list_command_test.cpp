// tidewire-cli enclosures list against a feed served on 127.0.0.1: what an update stored,
// by item and by channel, in JSON and as lines, with the file once it is downloaded; unsafe
// addresses never listed nor fetched.
#include "cli_runner.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace tw {
namespace {

using Json = nlohmann::json;

class EnclosuresList : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-encl-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // Every path other than the feed gets a small PDF body, so the later download succeeds for
        // the video as well as the PDF.
        server_.SetHandler([](const test::TestHttpRequest& request)
                               -> std::optional<test::TestHttpResource> {
            test::TestHttpResource resource;
            // The feed mixes a relative enclosure with length -1, two enclosures whose addresses
            // must not be listed, and a media group with a root-relative and a relative URL. One
            // update therefore exercises resolving, filtering and the media fields.
            if (request.path == "/pod/feed.xml") {
                resource.contentType = "application/rss+xml";
                resource.body =
                    "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                    "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Pod</title>"
                    "<item><title>Older</title><link>http://127.0.0.1/older</link>"
                    "<pubDate>Mon, 07 Dec 2026 10:00:00 GMT</pubDate>"
                    "<enclosure url=\"ep1.mp3\" length=\"-1\" type=\"audio/mpeg\"/></item>"
                    "<item><title>Newer</title><link>http://127.0.0.1/newer</link>"
                    "<pubDate>Sun, 13 Dec 2026 10:00:00 GMT</pubDate>"
                    "<enclosure url=\"javascript:alert(1)\" type=\"audio/mpeg\"/>"
                    "<enclosure url=\"file:///etc/passwd\"/>"
                    "<media:group><media:content url=\"/media/ep2.mp4\" type=\"video/mp4\" "
                    "fileSize=\"2048\" duration=\"1:02:03\"/>"
                    "<media:content url=\"ep2.pdf\" type=\"application/pdf\"/></media:group>"
                    "</item></channel></rss>";
                return resource;
            }
            resource.contentType = "application/pdf";
            resource.body = "%PDF-1.4 a small file";
            return resource;
        });
    }
    void TearDown() override {
        server_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    test::CliRun Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgram(TW_CLI_PROGRAM, arguments);
    }
    // Runs a query that returns one value. An empty value means the SQL is run without a
    // parameter, so this helper cannot bind an empty string.
    std::string Id(const char* sql, const std::string& value = {}) {
        TDataModule dm(home_);
        return value.empty() ? dm.DB().SQLValue(sql, {}, "") : dm.DB().SQLValue(sql, {value}, "");
    }

    std::string home_;
    test::TestHttpServer server_;
};

TEST_F(EnclosuresList, ListsWhatTheUpdateStoredWithTheDownloadedFile) {
    ASSERT_EQ(Cli({"add", server_.Url("/pod/feed.xml")}).status, 0);
    ASSERT_EQ(Cli({"update"}).status, 0);
    const std::string channel = Id("select Channel_id from channel");
    const std::string newer = Id("select New_id from news where title=?", "Newer");
    const std::string older = Id("select New_id from news where title=?", "Older");
    ASSERT_FALSE(newer.empty());

    test::CliRun run = Cli({"enclosures", "list", "--item", newer, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Relative URLs resolve against the feed's address: /media/ep2.mp4 against the server root,
    // and ep2.pdf to /pod/ep2.pdf. The duration 1:02:03 becomes 3600 + 120 + 3 = 3723 seconds, and
    // the PDF, which has no size or duration, gets null for both.
    const Json expected = Json::parse(R"([
        {"item": )" + newer + R"(, "url": ")" + server_.Url("/media/ep2.mp4") + R"(",
         "type": "video/mp4", "length": 2048, "duration": 3723, "file": null},
        {"item": )" + newer + R"(, "url": ")" + server_.Url("/pod/ep2.pdf") + R"(",
         "type": "application/pdf", "length": null, "duration": null, "file": null}])");
    // Comparing parsed values makes the check independent of key order and spacing.
    EXPECT_EQ(Json::parse(run.out), expected);

    // The channel's items newest first, in aligned lines.
    run = Cli({"enclosures", "list", "--channel", channel});
    ASSERT_EQ(run.status, 0) << run.err;
    // Columns are padded to the widest type. 2048 bytes show as 2.0 KB, and a missing or -1 length
    // or a missing duration shows as -. Newer comes first because its pubDate is later.
    const std::string expectedLines =
        newer + "  video/mp4        2.0 KB  1:02:03  " + server_.Url("/media/ep2.mp4") + "\n" +
        newer + "  application/pdf  -       -        " + server_.Url("/pod/ep2.pdf") + "\n" +
        older + "  audio/mpeg       -       -        " + server_.Url("/pod/ep1.mp3") + "\n";
    EXPECT_EQ(run.out, expectedLines);
    // The javascript: and file: enclosures of the feed do not appear in the listing.
    EXPECT_EQ(run.out.find("javascript"), std::string::npos);
    EXPECT_EQ(run.out.find("file:"), std::string::npos);

    // Once downloaded, the file is listed with its enclosure.
    const std::string dir = home_ + "out";
    // --all for the Newer item fetches both the video and the PDF into dir.
    run = Cli({"enclosures", "download", "--item", newer, "--all", "--dir", dir});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Cli({"enclosures", "list", "--item", newer, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json listed = Json::parse(run.out);
    ASSERT_EQ(listed.size(), 2u);
    // The second entry, the PDF, now carries the path of the downloaded file.
    EXPECT_EQ(listed[1]["file"], dir + "/ep2.pdf");
    // Nothing but the feed and the two files was ever asked for.
    for (const test::TestHttpRequest& request : server_.Requests())
        EXPECT_TRUE(request.path == "/pod/feed.xml" || request.path == "/media/ep2.mp4" ||
                    request.path == "/pod/ep2.pdf")
            << request.path;
}

TEST_F(EnclosuresList, RefusesWhatItCannotList) {
    ASSERT_EQ(Cli({"add", server_.Url("/pod/feed.xml")}).status, 0);
    // The channel is added but not updated. Each case must end with status 1 and an error
    // containing its message.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"enclosures", "list"}, "either --channel ID or --item ID"},
        {{"enclosures", "list", "--item", "1", "--channel", "1"}, "either --channel ID or --item ID"},
        {{"enclosures", "list", "--item", "x"}, "not an item number"},
        {{"enclosures", "list", "--item", "999"}, "no news item with the number 999"},
        {{"enclosures", "list", "--channel", "999"}, "no channel with the number 999"},
    };
    // Giving both --item and --channel is refused in the same way as giving neither.
    for (const auto& c : cases) {
        const test::CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace tw
