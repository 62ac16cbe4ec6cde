// tidewire-cli add and update, run as a user would run them, against feeds served by a
// local HTTP server on 127.0.0.1.
#include "cli_runner.h"
#include "test_http_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using RunResult = test::CliRun;

RunResult RunCli(const std::vector<std::string>& arguments, const char* zone = "UTC") {
    return test::RunProgram(TW_CLI_PROGRAM, arguments, zone);
}

std::string Feed(int items) {
    std::string text = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Daily "
                       "Notes</title><link>http://example.com/</link>";
    for (int i = 1; i <= items; ++i)
        text += "<item><title>Note " + std::to_string(i) + "</title><link>http://example.com/" +
                std::to_string(i) + "</link></item>";
    return text + "</channel></rss>";
}

class UpdateCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    RunResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return RunCli(std::move(arguments));
    }

    std::string home_;
    test::TestHttpServer server_;
};

// The first update fetches both channels: notes.xml yields its 3 items and gone.xml, now a 404, is
// counted as failed. A later run with --all fetches the same channel again and finds nothing new,
// while --due picks up only the failed one.
TEST_F(UpdateCommand, AddThenUpdateStoresNewItemsOnce) {
    server_.ServeText("/notes.xml", Feed(3));
    server_.ServeText("/gone.xml", Feed(1));
    RunResult added = Cli({"add", server_.Url("/notes.xml"), "--group", "Reading"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The number in brackets is the new channel's key, the same one list later prints after the
    // title as "[2]".
    EXPECT_EQ(added.out, "added [2] Daily Notes in Reading\n");
    ASSERT_EQ(Cli({"add", server_.Url("/gone.xml")}).status, 0);
    // The second feed goes away after it was added.
    test::TestHttpResource gone;
    // Only the status is set, so every fetch of /gone.xml after this returns 404 with no feed in
    // it.
    gone.status = 404;
    server_.Serve("/gone.xml", gone);

    RunResult first = Cli({"update"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Only the summary on the first line is compared here; the lines after it name each failed
    // channel.
    EXPECT_EQ(first.out.substr(0, first.out.find('\n')),
              "updated 1 channels, 3 new items, 1 failed");
    // Feed(1) also titles its channel Daily Notes, so the failure line carries that title with the
    // address of gone.xml.
    EXPECT_NE(first.out.find("failed: Daily Notes <" + server_.Url("/gone.xml") + ">"),
              std::string::npos)
        << first.out;

    RunResult second = Cli({"update", "--all"});
    EXPECT_EQ(second.out.substr(0, second.out.find('\n')),
              "updated 1 channels, 0 new items, 1 failed");
    // Nothing is due yet except the channel that failed.
    RunResult due = Cli({"update", "--due"});
    EXPECT_EQ(due.out.substr(0, due.out.find('\n')), "updated 0 channels, 0 new items, 1 failed");

    // Only the three items of notes.xml count toward the group and the channel, because the failed
    // channel stored none.
    RunResult list = Cli({"list"});
    EXPECT_NE(list.out.find("Reading(3)"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Daily Notes(3/3) [2]"), std::string::npos) << list.out;
}

// Each refusal exits with 1 and puts its reason on stderr: a page served as text/html, an OPML
// subscription list and a path the server does not have. Adding an address that is already a
// channel is refused as well.
TEST_F(UpdateCommand, AddRefusesWhatIsNoFeed) {
    server_.ServeText("/page.html", "<html><body>hello</body></html>", "text/html");
    server_.ServeText("/list.opml", "<?xml version=\"1.0\"?><opml><body/></opml>");
    server_.ServeText("/notes.xml", Feed(1));
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/page.html", "not a feed"},
        {"/list.opml", "subscription list"},
        {"/missing.xml", "404"},
    };
    for (const Case& c : cases) {
        RunResult result = Cli({"add", server_.Url(c.path)});
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    ASSERT_EQ(Cli({"add", server_.Url("/notes.xml")}).status, 0);
    RunResult again = Cli({"add", server_.Url("/notes.xml")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already subscribed"), std::string::npos) << again.err;
}

TEST_F(UpdateCommand, DownloadsGoThroughTheProxyOfTheSettings) {
    // The feed's host does not exist; only the proxy named in the settings can answer.
    server_.ServeText("/notes.xml", Feed(2));
    {
        // The inner block closes the stream, so the settings are on disk before the program reads
        // them from the home.
        std::ofstream settings(home_ + "Tidewire.ini");
        settings << "[Internet Explorer]\nUseProxy=2\nProxyServer=127.0.0.1\nProxyPort="
                 << server_.Port() << "\n";
    }
    // The .invalid domain is reserved and never resolves, so the fetch can succeed only through
    // the proxy.
    const std::string address = "http://feeds.tidewire.invalid/notes.xml";
    RunResult added = Cli({"add", address});
    ASSERT_EQ(added.status, 0) << added.err;
    RunResult updated = Cli({"update"});
    EXPECT_EQ(updated.out.substr(0, updated.out.find('\n')),
              "updated 1 channels, 2 new items, 0 failed")
        << updated.out << updated.err;
    const auto requests = server_.RequestsFor("/notes.xml");
    ASSERT_FALSE(requests.empty());
    // When a request goes through a proxy, its target is the full URL rather than only the path.
    EXPECT_EQ(requests.back().target, address); // the absolute form a proxy receives
}

// Two update --all processes run at once on the same store, across 20 feeds of 30 items each.
// Together they must report each of the 600 items as new exactly once, and the store must hold
// each item only once.
TEST_F(UpdateCommand, TwoUpdatesAtOnceStoreEachItemOnce) {
    constexpr int kFeeds = 20;
    for (int feed = 0; feed < kFeeds; ++feed) {
        const std::string path = "/f" + std::to_string(feed) + ".xml";
        server_.ServeText(path, Feed(30));
        ASSERT_EQ(Cli({"add", server_.Url(path)}).status, 0);
    }
    // Each thread writes only its own element of runs, and both threads are joined before either
    // element is read.
    RunResult runs[2];
    {
        std::thread first([&] { runs[0] = Cli({"update", "--all"}); });
        std::thread second([&] { runs[1] = Cli({"update", "--all"}); });
        first.join();
        second.join();
    }
    for (const RunResult& run : runs)
        EXPECT_EQ(run.status, 0) << run.err;
    // Between them the two runs found each item new once.
    const auto newItems = [](const RunResult& run) {
        // For "updated 20 channels, 600 new items, 0 failed", the search finds " channels, ",
        // which is 11 characters long, and stoi reads 600 from the text after it. A line without
        // that text gives -1, which makes the sum fail.
        const std::size_t comma = run.out.find(" channels, ");
        return comma == std::string::npos ? -1 : std::stoi(run.out.substr(comma + 11));
    };
    EXPECT_EQ(newItems(runs[0]) + newItems(runs[1]), kFeeds * 30) << runs[0].out << runs[1].out;
    const RunResult list = Cli({"list"});
    for (int feed = 0; feed < kFeeds; ++feed)
        EXPECT_NE(list.out.find("(30/30)"), std::string::npos);
    // A channel that stored its items twice would show 60/60.
    EXPECT_EQ(list.out.find("(60/60)"), std::string::npos) << list.out;
    // Feed() gives every channel the title Daily Notes, so each of the 20 channels must appear
    // once with 30/30. Each search starts one character past the previous match.
    std::size_t shown = 0;
    for (std::size_t at = list.out.find("Daily Notes(30/30)"); at != std::string::npos;
         at = list.out.find("Daily Notes(30/30)", at + 1))
        ++shown;
    EXPECT_EQ(shown, static_cast<std::size_t>(kFeeds)) << list.out;
}

// Runs `tidewire-cli ARGUMENTS` in a mount namespace of its own (unprivileged: a user
// namespace maps the caller to root there), after `setup` prepared it; "$CLI" names the
// program in the script. Not available everywhere: std::nullopt then.
std::optional<RunResult> RunInOwnMounts(const std::string& setup,
                                        const std::vector<std::string>& arguments) {
    // This is a probe run: -r maps the caller to root in a new user namespace and -m gives it its
    // own mounts. If that fails, the test has nothing to run on.
    if (test::RunProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0)
        return std::nullopt;
    // Under set -e, a failing setup step stops the script before the program runs. The "sh" after
    // the script becomes $0, so the CLI arguments arrive as $1 onwards and exec passes them on as
    // "$@".
    std::vector<std::string> command = {"-rm", "sh", "-c", "set -e\n" + setup + "\nexec \"$CLI\" \"$@\"",
                                        "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ::setenv("CLI", TW_CLI_PROGRAM, 1);
    RunResult run = test::RunProgram("/usr/bin/unshare", command);
    ::unsetenv("CLI");
    return run;
}

TEST_F(UpdateCommand, AFullDiskFailsTheUpdateAndSaysSo) {
    // Items large enough that they cannot fit in the room left.
    std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title>";
    // Forty descriptions of 4000 characters each come to about 160 KB, far more than the 64 KiB
    // left free.
    for (int i = 1; i <= 40; ++i)
        feed += "<item><title>Big " + std::to_string(i) + "</title><link>http://example.com/b" +
                std::to_string(i) + "</link><description>" + std::string(4000, 'x') +
                "</description></item>";
    server_.ServeText("/big.xml", feed + "</channel></rss>");
    ASSERT_EQ(Cli({"add", server_.Url("/big.xml")}).status, 0);

    // The home moves onto a small file system that is full but for 64 KiB.
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-full-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string disk = pattern + "/";
    // The script mounts a 4 MiB tmpfs over the folder and copies the home's contents into it,
    // counting hidden files. It then sets aside 64 KiB in spare and fills the rest with filler
    // until dd fails; || true keeps set -e from stopping there. Removing spare frees exactly those
    // 64 KiB.
    const std::string setup = "mount -t tmpfs -o size=4m tmpfs '" + disk + "'\n" +
                              "cp -a '" + home_ + ".' '" + disk + "'\n" +
                              "dd if=/dev/zero of='" + disk + "spare' bs=1k count=64 2>/dev/null\n" +
                              "dd if=/dev/zero of='" + disk + "filler' bs=1k 2>/dev/null || true\n" +
                              "rm '" + disk + "spare'";
    const std::optional<RunResult> run = RunInOwnMounts(setup, {"--home", disk, "update"});
    // The tmpfs exists only inside the namespace, so out here the folder holds nothing from the
    // run. It is removed before the skip check so that it goes either way.
    std::filesystem::remove_all(disk);
    if (!run)
        GTEST_SKIP() << "no user and mount namespaces here";
    // The full disk must show up three ways: as exit 1, as a failed channel with the reason on
    // stdout, and as a message on stderr.
    EXPECT_EQ(run->status, 1) << run->out << run->err;
    EXPECT_EQ(run->out.substr(0, run->out.find('\n')), "updated 0 channels, 0 new items, 1 failed")
        << run->out << run->err;
    EXPECT_NE(run->out.find("failed: Big <" + server_.Url("/big.xml") + ">: the disk is full"),
              std::string::npos)
        << run->out;
    EXPECT_NE(run->err.find("the disk is full"), std::string::npos) << run->err;
}

} // namespace
} // namespace tw
