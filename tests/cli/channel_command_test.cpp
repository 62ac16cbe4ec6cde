// tidewire-cli channel show/set with add and update, as a user runs them, against a local
// server: a feed behind a login, the channel's own agent and cookie, a feed that is gone and
// resumed, and the per-host limit counted by the server.
#include "cli_runner.h"
#include "test_http_server.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using test::CliRun;
using test::TestHttpRequest;
using test::TestHttpResource;

// One channel with one item, so each channel's first successful fetch adds exactly one new item,
// which the "1 new items" counts below rely on.
const std::string kFeed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Staff "
                          "Notes</title><item><title>Memo</title><link>http://example.com/1</link>"
                          "</item></channel></rss>";
// Something no other text of the test contains, so finding it anywhere is a leak.
const std::string kPassword = "Pw-7f3c9e1a-never-shown";
// The only Authorization value the login handler accepts; any other request for the private feed
// gets 401.
const std::string kBasicCredentials = "Basic YW5uOlB3LTdmM2M5ZTFhLW5ldmVyLXNob3du";

// When there is no newline, npos makes substr return the whole text.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Binary mode keeps the stored bytes unchanged for the password search.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ChannelCommand : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place; the trailing slash lets paths such as home_ +
    // "Data/secrets.ini" be built by plain concatenation.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // Tests keep away from the desktop's keyring: the password goes to the secret file.
        ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // Every run is pinned to this test's own home directory; `input` goes to the program's
    // standard input for --password-stdin.
    CliRun Cli(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgramWithInput(TW_CLI_PROGRAM, arguments, input);
    }
    // The file is overwritten whole, so an empty text leaves no settings at all and the program's
    // own limits apply.
    void WriteSettings(const std::string& text) {
        std::ofstream(home_ + "Tidewire.ini") << text;
    }

    std::string home_;
    test::TestHttpServer server_;
};

TEST_F(ChannelCommand, AFeedBehindALoginGetsInWithTheRightPasswordWhichIsKeptOutOfEverything) {
    // Only /private.xml is handled; nullopt leaves every other path to the server.
    server_.SetHandler([](const TestHttpRequest& request) -> std::optional<TestHttpResource> {
        if (request.path != "/private.xml")
            return std::nullopt;
        TestHttpResource answer;
        if (request.Header("Authorization") == kBasicCredentials) {
            answer.body = kFeed;
            return answer;
        }
        answer.status = 401;
        answer.headers.push_back({"WWW-Authenticate", "Basic realm=\"staff\""});
        return answer;
    });
    const std::string address = server_.Url("/private.xml");
    // The expected output gives the new channel id 2, the id every later command in this test
    // uses.
    const CliRun added = Cli({"add", address});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "added [2] " + address + "\n");
    EXPECT_NE(added.err.find("channel set 2 --user NAME --password-stdin"), std::string::npos);

    // Without a login the update reports the 401 in its per-channel lines instead of failing the
    // run.
    const CliRun none = Cli({"update"});
    EXPECT_NE(none.out.find(">: Password needed (HTTP 401"), std::string::npos) << none.out;

    // A wrong password, then the right one; plain http must be allowed for the login to go.
    std::vector<CliRun> runs;
    // --verbose turns on debug lines so they are searched for the password too; the wrong password
    // is accepted when set and only fails at the next update.
    runs.push_back(Cli({"--verbose", "channel", "set", "2", "--user", "ann", "--password-stdin",
                        "--allow-http-auth"},
                       "wrong\n"));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_NE(runs.back().err.find("unencrypted"), std::string::npos);
    runs.push_back(Cli({"--verbose", "update"}));
    EXPECT_NE(runs.back().out.find(">: Password needed (HTTP 401"), std::string::npos);
    // This set omits --allow-http-auth, yet show later reports it true, so an earlier flag
    // survives a set that does not mention it.
    runs.push_back(Cli({"--verbose", "channel", "set", "2", "--user", "ann", "--password-stdin"},
                       kPassword + "\n"));
    runs.push_back(Cli({"--verbose", "update"}));
    EXPECT_EQ(FirstLine(runs.back().out), "updated 1 channels, 1 new items, 0 failed")
        << runs.back().out << runs.back().err;
    runs.push_back(Cli({"--verbose", "channel", "show", "2", "--json"}));
    const auto shown = nlohmann::json::parse(runs.back().out);
    EXPECT_EQ(shown["user"], "ann");
    EXPECT_EQ(shown["password_kept"], true);
    EXPECT_EQ(shown["allow_http_auth"], true);
    EXPECT_TRUE(shown["last_error"].is_null());
    runs.push_back(Cli({"channel", "show", "2"}));
    EXPECT_NE(runs.back().out.find("login:        ann (password kept), also over plain http"),
              std::string::npos);
    // The export and the config write are run so the scanned export and settings files exist and
    // have been written after the login was stored.
    runs.push_back(Cli({"--verbose", "export-opml", home_ + "out.opml"}));
    runs.push_back(Cli({"config", "set", "System", "MaxPerHost", "3"}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;

    // Not on any output or debug line, in the store, the settings file or the export.
    for (const CliRun& run : runs) {
        EXPECT_EQ(run.out.find(kPassword), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
    }
    for (const char* file : {"Data/NewsChannel.db", "Tidewire.ini", "out.opml"}) {
        ASSERT_TRUE(std::filesystem::exists(home_ + file)) << file;
        EXPECT_EQ(ReadAll(home_ + file).find(kPassword), std::string::npos) << file;
    }
    // Without a keyring it is in the secret file, which only its owner may read.
    struct stat info {};
    ASSERT_EQ(::stat((home_ + "Data/secrets.ini").c_str(), &info), 0);
    // Only the owner bits rw may be set (0600).
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Dropping the login forgets the password.
    ASSERT_EQ(Cli({"channel", "set", "2", "--user", ""}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(Cli({"channel", "show", "2", "--json"}).out)["user"],
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(home_ + "Data/secrets.ini"));
}

TEST_F(ChannelCommand, TheServerSeesTheChannelsAgentAndCookieAndBadValuesAreRefused) {
    server_.ServeText("/feed.xml", kFeed);
    ASSERT_EQ(Cli({"add", server_.Url("/feed.xml")}).status, 0);
    // The following update must send these values as its own request headers.
    const CliRun set = Cli({"channel", "set", "2", "--user-agent", "StaffReader/3.1", "--cookie",
                            "sid=42; lang=en", "--interval", "15", "--ignore-cache"});
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_EQ(Cli({"update"}).status, 0);
    // The last request for the path is the one the update just made.
    const TestHttpRequest last = server_.RequestsFor("/feed.xml").back();
    EXPECT_EQ(last.Header("User-Agent"), "StaffReader/3.1");
    EXPECT_EQ(last.Header("Cookie"), "sid=42; lang=en");
    const auto shown = nlohmann::json::parse(Cli({"channel", "show", "2", "--json"}).out);
    EXPECT_EQ(shown["interval"], 15);
    EXPECT_EQ(shown["ignore_cache"], true);

    struct Bad {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each entry pairs bad arguments with a fragment the error must contain; CR or LF would let a
    // header value split into extra header lines, and --user without --password-stdin is refused.
    const Bad bad[] = {
        {{"channel", "set", "2", "--cookie", "a=b\r\nX-Evil: 1"}, "control characters"},
        {{"channel", "set", "2", "--user-agent", "x\ny"}, "control characters"},
        {{"channel", "set", "2", "--proxy", "socks5://h:1"}, "only http proxies"},
        {{"channel", "set", "2", "--interval", "-5"}, "--interval takes minutes"},
        {{"channel", "set", "2", "--user", "bob"}, "--password-stdin"},
        {{"channel", "set", "99", "--cookie", "a"}, "no feed channel"},
        {{"channel", "show"}, "needs the channel's id"},
    };
    for (const Bad& b : bad) {
        const CliRun run = Cli(b.arguments);
        EXPECT_EQ(run.status, 1) << b.message;
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    }
    // Back to the program's values.
    ASSERT_EQ(Cli({"channel", "set", "2", "--user-agent", "", "--cookie", "", "--proxy", "default",
                   "--interval", "0", "--use-cache"})
                  .status,
              0);
    const auto plain = nlohmann::json::parse(Cli({"channel", "show", "2", "--json"}).out);
    EXPECT_TRUE(plain["user_agent"].is_null());
    EXPECT_TRUE(plain["cookie"].is_null());
    EXPECT_TRUE(plain["interval"].is_null());
}

TEST_F(ChannelCommand, AGoneFeedIsSkippedUntilResumed) {
    server_.ServeText("/feed.xml", kFeed);
    server_.ServeText("/other.xml", kFeed);
    ASSERT_EQ(Cli({"add", server_.Url("/feed.xml")}).status, 0);
    ASSERT_EQ(Cli({"add", server_.Url("/other.xml")}).status, 0);
    TestHttpResource gone;
    gone.status = 410;
    server_.Serve("/feed.xml", gone);

    const CliRun first = Cli({"update"});
    // Of two channels only other.xml succeeds, giving one new item, and the 410 on feed.xml counts
    // as the one failure.
    EXPECT_EQ(FirstLine(first.out), "updated 1 channels, 1 new items, 1 failed");
    EXPECT_NE(first.out.find(">: This feed no longer exists (HTTP 410 Gone)"), std::string::npos)
        << first.out;
    const auto shown = nlohmann::json::parse(Cli({"channel", "show", "2", "--json"}).out);
    EXPECT_EQ(shown["gone"], true);

    // Counting the requests before the update proves the gone channel is skipped without being
    // asked for.
    const size_t asked = server_.RequestsFor("/feed.xml").size();
    const CliRun second = Cli({"update", "--all"});
    // other.xml still succeeds but brings no new item, since its one item was stored by the first
    // update.
    EXPECT_EQ(FirstLine(second.out), "updated 1 channels, 0 new items, 0 failed");
    EXPECT_NE(second.out.find("skipped, the feed no longer exists: "), std::string::npos);
    EXPECT_EQ(server_.RequestsFor("/feed.xml").size(), asked);

    server_.ServeText("/feed.xml", kFeed);
    ASSERT_EQ(Cli({"channel", "set", "2", "--resume"}).status, 0);
    // Both channels now succeed; feed.xml brings its item for the first time because its only
    // earlier fetch got 410.
    const CliRun resumed = Cli({"update", "--all"});
    EXPECT_EQ(FirstLine(resumed.out), "updated 2 channels, 1 new items, 0 failed") << resumed.out;
}

TEST_F(ChannelCommand, AtMostMaxPerHostDownloadsReachOneHostAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    // Each request raises `inside` and records the peak in `most`: on failure
    // compare_exchange_weak reloads `seen`, and the loop ends once the stored peak is at least
    // `now`.
    server_.SetHandler([&](const TestHttpRequest&) -> std::optional<TestHttpResource> {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Long enough for every worker to be inside at once when nothing holds them back.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --inside;
        TestHttpResource answer;
        answer.body = kFeed;
        return answer;
    });
    // All eight channels share the test server's host, so the per-host limit covers every one of
    // them.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Cli({"add", server_.Url("/feed" + std::to_string(i) + ".xml")}).status, 0);

    struct Case {
        const char* settings;
        int expectMost; // 0: more than 2
    };
    // With no setting the peak is expected to be 2; with MaxPerHost=0 the test expects more than 2
    // at once, so 0 does not act as a limit of zero.
    for (const Case c : {Case{"", 2}, Case{"[System]\nMaxPerHost=1\n", 1},
                         Case{"[System]\nMaxPerHost=0\n", 0}}) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        most = 0;
        const CliRun run = Cli({"update", "--all"});
        // Only the prefix is compared, because the new-item count changes between rounds (eight
        // new items at first, none later).
        ASSERT_EQ(FirstLine(run.out).substr(0, 19), "updated 8 channels,") << run.out;
        if (c.expectMost > 0)
            EXPECT_EQ(most.load(), c.expectMost);
        else
            EXPECT_GT(most.load(), 2);
    }
}

} // namespace
} // namespace tw
