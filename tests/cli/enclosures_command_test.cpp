// tidewire-cli enclosures download against a local server: one enclosure or all of an item
// straight into a folder, a run the server broke off leaving its partial file and the next
// run resuming it with a range request; and an update queueing the new enclosures of a
// channel with automatic download on.
#include "cli_runner.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tw {
namespace {

// The file is read in binary, so the byte-exact comparisons with the payloads are not disturbed by
// any newline translation.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Byte i is seed plus i mod 17, so the content depends on position. With seed 'a', bytes 0 and 17
// are both 'a' but byte 1 is 'b', so a resumed file joined at the wrong offset would not equal the
// original.
std::string Payload(size_t size, char seed) {
    std::string body(size, seed);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(seed + i % 17);
    return body;
}

class EnclosuresCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-encl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // One handler answers every request. The feed path returns feed_, a path starting with
        // /b.ogg returns second_, and every other path returns first_.
        server_.SetHandler(
            [this](const test::TestHttpRequest& request) -> std::optional<test::TestHttpResource> {
                if (request.path == "/feed.xml") {
                    test::TestHttpResource feed;
                    feed.body = feed_;
                    feed.contentType = "application/atom+xml";
                    return feed;
                }
                // rfind from position 0 can only match at the start, so this is a prefix test that
                // also accepts a query such as /b.ogg?One.
                const bool ogg = request.path.rfind("/b.ogg", 0) == 0;
                const std::string& body = ogg ? second_ : first_;
                test::TestHttpResource file;
                file.contentType = ogg ? "audio/ogg" : "audio/mpeg";
                const std::string range = request.Header("Range");
                if (!range.empty()) {
                    // With ranges_ off, every range request gets 503. That is how the first
                    // download run fails after the dropped transfer.
                    if (!ranges_) {
                        file.status = 503;
                        file.body = "busy";
                        return file;
                    }
                    // substr(6) skips the "bytes=" prefix and stoul stops at the '-', so
                    // "bytes=60000-" gives 60000. For first_ the reply is the last 60000 bytes
                    // with Content-Range "bytes 60000-119999/120000".
                    const size_t from = std::stoul(range.substr(6));
                    file.status = 206;
                    file.body = body.substr(from);
                    file.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(body.size() - 1) + "/" +
                                                          std::to_string(body.size())}};
                    return file;
                }
                file.body = body;
                // With drop_ on, the server breaks off after half the body, 60000 of the 120000
                // bytes of first_.
                if (drop_)
                    file.dropAfterBytes = body.size() / 2;
                return file;
            });
        // The feed starts with the single entry One; a test reassigns feed_ to offer more entries
        // to the next update.
        feed_ = Feed({"One"});
    }
    void TearDown() override {
        server_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    test::CliRun Cli(std::vector<std::string> arguments) {
        // --home is put in front, so each call names only the command and its options.
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgram(TW_CLI_PROGRAM, arguments);
    }
    // An Atom feed whose entries each carry an MP3 and an Ogg file.
    std::string Feed(const std::vector<std::string>& titles) const {
        std::string text = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                           "<title>Radio Days</title><id>urn:radio</id>";
        // Each entry's enclosure URLs carry its title as the query, so the requests for one item's
        // files can be told apart, as in RequestsFor("/a.mp3?One").
        for (const std::string& title : titles)
            text += "<entry><title>" + title + "</title><id>urn:" + title + "</id><link href=\"" +
                    server_.Url("/" + title + ".html") +
                    "\"/><link rel=\"enclosure\" type=\"audio/mpeg\" href=\"" +
                    server_.Url("/a.mp3?" + title) +
                    "\"/><link rel=\"enclosure\" type=\"audio/ogg\" href=\"" +
                    server_.Url("/b.ogg?" + title) + "\"/></entry>";
        return text + "</feed>";
    }
    // Returns the stored number of the item with this title, or an empty string when no item
    // matches.
    std::string ItemId(const std::string& title) {
        TDataModule dm(home_);
        return dm.DB().SQLValue("select New_id from news where title=?", {title}, "");
    }

    std::string home_;
    test::TestHttpServer server_;
    std::string feed_;
    const std::string first_ = Payload(120000, 'a');
    const std::string second_ = Payload(50000, 'A');
    // Atomic because the handler reads these flags while the test body changes them between runs.
    std::atomic<bool> drop_{false};
    std::atomic<bool> ranges_{true};
};

TEST_F(EnclosuresCommand, DownloadsIntoAFolderAndResumesAPartialFile) {
    ASSERT_EQ(Cli({"add", server_.Url("/feed.xml")}).status, 0);
    ASSERT_EQ(Cli({"update"}).status, 0);
    const std::string item = ItemId("One");
    ASSERT_FALSE(item.empty());
    const std::string dir = home_ + "out";

    // The server breaks the transfer off half-way and refuses the rest: the run fails and
    // keeps what arrived.
    drop_ = true;
    ranges_ = false;
    // Without --all, only the MP3 is fetched. The transfer stops at 60000 bytes, and the range
    // request for the rest is answered with 503.
    test::CliRun run = Cli({"enclosures", "download", "--item", item, "--dir", dir});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("503"), std::string::npos) << run.err;
    ASSERT_TRUE(std::filesystem::exists(dir + "/a.mp3.part"));
    // The part file holds exactly the half that arrived: 120000 / 2 = 60000 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir + "/a.mp3.part"), first_.size() / 2);

    // The next run asks for the rest only.
    drop_ = false;
    ranges_ = true;
    run = Cli({"enclosures", "download", "--item", item, "--dir", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dir + "/a.mp3\n");
    EXPECT_EQ(ReadFile(dir + "/a.mp3"), first_);
    // Once the file is complete under its own name, the .part file is gone.
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.mp3.part"));
    // The last request for the MP3 asked for bytes=60000-, the size of the part file, so nothing
    // already held was fetched again.
    EXPECT_EQ(server_.RequestsFor("/a.mp3?One").back().Header("Range"),
              "bytes=" + std::to_string(first_.size() / 2) + "-");
    EXPECT_NE(run.err.find("a.mp3"), std::string::npos); // progress on stderr

    // --all: every enclosure of the item; the one already there is not fetched again.
    const size_t before = server_.RequestsFor("/a.mp3?One").size();
    run = Cli({"enclosures", "download", "--item", item, "--all", "--dir", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    // One path is printed per enclosure of the entry, in the feed's order, including the MP3 that
    // was already there.
    EXPECT_EQ(run.out, dir + "/a.mp3\n" + dir + "/b.ogg\n");
    EXPECT_EQ(ReadFile(dir + "/b.ogg"), second_);
    EXPECT_EQ(server_.RequestsFor("/a.mp3?One").size(), before);

    // An item number with nothing stored has no enclosures, and the run ends with status 1.
    run = Cli({"enclosures", "download", "--item", "999999"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no enclosures"), std::string::npos) << run.err;
}

TEST_F(EnclosuresCommand, AnUpdateQueuesTheNewEnclosuresOfChannelsThatAskForThem) {
    ASSERT_EQ(Cli({"add", server_.Url("/feed.xml")}).status, 0);
    // This first update stores item One before automatic download is set up, so none of its files
    // is queued later.
    ASSERT_EQ(Cli({"update"}).status, 0);
    {
        // The data module is scoped so that it is destroyed before the next update opens the
        // store.
        TDataModule dm(home_);
        // Audio only, the newest two items of an update.
        dm.DB().SQLExec("insert into channel_enclosure_auto (Channel_id, item_limit, audio, video, "
                        "other) select Channel_id, 2, 1, 0, 0 from channel");
    }
    // Three new entries arrive. With an item limit of 2 and both files of an entry being audio, 2
    // × 2 = 4 downloads are queued.
    feed_ = Feed({"One", "Two", "Three", "Four"});
    const test::CliRun run = Cli({"update"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("queued 4 enclosure downloads"), std::string::npos) << run.out;
    TDataModule dm(home_);
    // Queued for the reader, not downloaded: both files of the two newest new items.
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from enclosure_download where state=0", {}, -1),
              4);
    // Item One came from the earlier update, so no download of its files is queued.
    EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from enclosure_download where url like "
                                  "'%a.mp3?One'",
                                  {}, -1),
              0);
    // Every request went to the feed, so queueing fetched no file.
    for (const test::TestHttpRequest& request : server_.Requests())
        EXPECT_EQ(request.path, "/feed.xml");
}

} // namespace
} // namespace tw
