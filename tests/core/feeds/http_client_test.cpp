// The HTTP client against the local test server: headers per request kind, compressed
// answers, errors with their codes, redirects and which of them were permanent, refused
// schemes, the stop check, and the proxy of the settings object.
#include "../app/settings_fixture.h"
#include "app/global.h"
#include "feeds/http_client.h"
#include "test_http_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tw {
namespace {

using test::TestHttpResource;
using test::TestHttpServer;

TEST(HttpClient, EachKindSendsItsHeaders) {
    TestHttpServer server;
    server.ServeText("/page", "hello", "text/plain");
    struct Case {
        const char* kind;
        std::string agent;
        bool searchHeaders;
    } cases[] = {
        {"rss", std::string(kMakerSiteAddress), false},
        {"google", std::string(kSearchEngineAgent), true},
        {"baidu", std::string(kSearchEngineAgent), true},
        {"download", std::string(kDefaultAgent), false},
        {"", std::string(kDefaultAgent), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto client = NewHttpClient(c.kind);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->Get(server.Url("/page")).body, "hello");
        const test::TestHttpRequest seen = server.Requests().back();
        EXPECT_EQ(seen.Header("User-Agent"), c.agent);
        EXPECT_EQ(seen.Header("Referer"), kMakerSiteAddress);
        EXPECT_EQ(seen.Header("Connection") == "Keep-Alive", c.searchHeaders);
        if (c.searchHeaders) {
            EXPECT_EQ(seen.Header("Accept"), "*/*");
        }
    }
}

TEST(HttpClient, GzipAnswersArriveDecodedWithTheirHeaders) {
    TestHttpServer server;
    TestHttpResource resource;
    resource.body = std::string(5000, 'x') + "end";
    resource.contentType = "application/rss+xml; charset=\"ISO-8859-1\"";
    resource.gzip = true;
    resource.etag = "\"v1\"";
    resource.lastModified = "Sat, 12 Dec 2026 10:00:00 GMT";
    server.Serve("/feed", resource);

    const THttpResponse response = NewHttpClient("rss")->Get(server.Url("/feed"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, resource.body);
    EXPECT_EQ(response.Charset(), "iso-8859-1");
    EXPECT_EQ(response.etag, "\"v1\"");
    EXPECT_EQ(response.lastModified, resource.lastModified);
    EXPECT_NE(server.Requests().back().Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(HttpClient, ErrorsCarryTheResponseCode) {
    TestHttpServer server;
    const auto client = NewHttpClient("rss");
    try {
        client->Get(server.Url("/missing"));
        FAIL() << "a 404 answer must throw";
    } catch (const THttpError& error) {
        EXPECT_EQ(error.ResponseCode(), 404);
        EXPECT_FALSE(error.Stopped());
    }
    // Perform hands back error answers instead.
    THttpRequest request;
    request.url = server.Url("/missing");
    EXPECT_EQ(client->Perform(request).status, 404);

    const std::string refused = "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    try {
        client->Get(refused);
        FAIL() << "a refused connection must throw";
    } catch (const THttpError& error) {
        EXPECT_EQ(error.ResponseCode(), 0);
        EXPECT_NE(std::string(error.what()).find(refused), std::string::npos);
    }
}

TEST(HttpClient, RedirectsAreFollowedAndPermanentHopsReported) {
    TestHttpServer server;
    server.ServeText("/final", "done", "text/plain");
    server.Redirect("/moved", 301, server.Url("/moved-again"));
    server.Redirect("/moved-again", 308, "/for-now"); // relative location
    server.Redirect("/for-now", 302, server.Url("/final"));
    server.Redirect("/temporary", 307, server.Url("/moved"));

    const auto client = NewHttpClient("rss");
    const THttpResponse moved = client->Get(server.Url("/moved"));
    EXPECT_EQ(moved.body, "done");
    EXPECT_EQ(moved.url, server.Url("/final"));
    ASSERT_EQ(moved.redirects.size(), 3u);
    EXPECT_EQ(moved.redirects[1].to, server.Url("/for-now"));
    // The permanent run ends at the temporary hop.
    EXPECT_EQ(moved.PermanentAddress(), server.Url("/for-now"));

    const THttpResponse temporary = client->Get(server.Url("/temporary"));
    EXPECT_EQ(temporary.body, "done");
    EXPECT_EQ(temporary.PermanentAddress(), "");

    server.Redirect("/loop", 302, "/loop");
    EXPECT_THROW(client->Get(server.Url("/loop")), THttpError);
}

TEST(HttpClient, FetchesOnlyWebAddressesAlsoAfterARedirect) {
    TestHttpServer server;
    server.Redirect("/to-file", 302, "file:///etc/passwd");
    const auto client = NewHttpClient("rss");
    EXPECT_THROW(client->Get("file:///etc/passwd"), THttpError);
    EXPECT_THROW(client->Get(server.Url("/to-file")), THttpError);
}

TEST(HttpClient, StopAbandonsAHangingDownloadPromptly) {
    TestHttpServer server;
    TestHttpResource resource;
    resource.body = std::string(100000, 'a');
    resource.hang = true;
    server.Serve("/hang", resource);

    std::atomic<bool> stop{false};
    const auto client = NewHttpClient("rss");
    client->SetStopCheck([&stop] { return stop.load(); });
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        client->Get(server.Url("/hang"));
        ADD_FAILURE() << "a stopped download must throw";
    } catch (const THttpError& error) {
        EXPECT_TRUE(error.Stopped());
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // A stopped client refuses further work until the check says otherwise.
    EXPECT_THROW(client->Get(server.Url("/hang")), THttpError);
}

// A server that keeps sending, only slowly, must not hold a fetch: below the low-speed floor
// (1 KiB/s over the read time-out) the transfer is abandoned, whatever the time limit.
TEST(HttpClient, TrickleBelowTheSpeedFloorIsAbandoned) {
    TestHttpServer server;
    TestHttpResource resource;
    resource.body = std::string(3000, 't'); // 30 s at this pace
    resource.trickleBytes = 10;
    resource.trickleIntervalMs = 100;
    server.Serve("/trickle", resource);

    const auto client = NewHttpClient("rss");
    client->SetReadTimeoutMs(1000);
    client->SetTimeLimitSeconds(0);
    const auto started = std::chrono::steady_clock::now();
    try {
        client->Get(server.Url("/trickle"));
        ADD_FAILURE() << "a trickle must not be waited out";
    } catch (const THttpError& error) {
        EXPECT_FALSE(error.Stopped());
        EXPECT_EQ(error.ResponseCode(), 0);
        EXPECT_NE(std::string(error.what()).find(server.Url("/trickle")), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Runs `openssl` with the arguments; the process id, or -1 when it cannot be started.
pid_t SpawnOpenssl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

bool Accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

TEST(HttpClient, HttpsRefusesAnUntrustedCertificate) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tw-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string key = (folder / "key.pem").string();
    const std::string certificate = (folder / "cert.pem").string();
    const pid_t maker =
        SpawnOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                      "-days", "1", "-keyout", key, "-out", certificate});
    if (maker < 0)
        GTEST_SKIP() << "openssl is not available";
    int status = 0;
    ::waitpid(maker, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const int port = test::UnusedLocalPort();
    const pid_t server = SpawnOpenssl({"s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                       "-cert", certificate, "-key", key, "-www", "-quiet"});
    ASSERT_GT(server, 0);
    for (int attempt = 0; attempt < 100 && !Accepts(port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    try {
        NewHttpClient("rss")->Get("https://127.0.0.1:" + std::to_string(port) + "/");
        ADD_FAILURE() << "a self-signed certificate must not be accepted";
    } catch (const THttpError& error) {
        EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, &status, 0);
    std::filesystem::remove_all(folder);
}

TEST(HttpClient, RetryAfterIsReadAsSecondsOrDate) {
    const std::time_t now = 1'800'000'000; // 2027-01-15 08:00:00 UTC
    EXPECT_EQ(RetryAfterSeconds("120", now), 120);
    EXPECT_EQ(RetryAfterSeconds(" 0 ", now), 0);
    EXPECT_EQ(RetryAfterSeconds("Fri, 15 Jan 2027 08:10:00 GMT", now), 600);
    EXPECT_EQ(RetryAfterSeconds("Thu, 14 Jan 2027 08:00:00 GMT", now), 0);
    EXPECT_EQ(RetryAfterSeconds("", now), std::nullopt);
    EXPECT_EQ(RetryAfterSeconds("-5", now), std::nullopt);
    EXPECT_EQ(RetryAfterSeconds("soon", now), std::nullopt);
}

// A small compressed answer may inflate to any size: the limit counts decoded bytes, ends the
// transfer at once and names the address.
TEST(HttpClient, AnswerPastTheBodyLimitIsAbandonedNamingTheAddress) {
    constexpr size_t kLimit = 64 * 1024;
    TestHttpServer server;
    struct Case {
        const char* path;
        size_t bytes;
        bool gzip;
        bool fits;
    } cases[] = {
        {"/exact", kLimit, false, true},
        {"/one-more", kLimit + 1, false, false},
        {"/inflates", 8 * kLimit, true, false},
        {"/gzip-fits", kLimit, true, true},
    };
    for (const Case& c : cases) {
        TestHttpResource resource;
        resource.body = std::string(c.bytes, 'x');
        resource.gzip = c.gzip;
        server.Serve(c.path, resource);
    }
    const auto client = NewHttpClient("rss");
    ASSERT_NE(client, nullptr);
    client->SetMaxBodyBytes(kLimit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.Url(c.path);
        if (c.fits) {
            EXPECT_EQ(client->Get(url).body.size(), c.bytes);
            continue;
        }
        try {
            client->Get(url);
            FAIL() << "no error";
        } catch (const THttpError& error) {
            EXPECT_EQ(error.ResponseCode(), 0);
            EXPECT_FALSE(error.Stopped());
            EXPECT_NE(
                std::string(error.what()).find(url + ": the answer is larger than 65536 bytes"),
                std::string::npos)
                << error.what();
        }
    }
    // Without a setting the default applies.
    EXPECT_EQ(NewHttpClient("rss")->MaxBodyBytes(), kDefaultMaxBodyBytes);
}

class HttpClientProxy : public SettingsFixture {
protected:
    void TearDown() override {
        DestroyGlobal();
        SettingsFixture::TearDown();
    }
};

TEST_F(HttpClientProxy, RequestsGoThroughTheSettingsProxyWithBasicAuthentication) {
    TestHttpServer proxy;
    proxy.ServeText("/feed.xml", "<rss/>");
    TGlobal& global = CreateGlobal(home_);
    global.UseProxy = 2;
    global.ProxyServer = "127.0.0.1";
    global.ProxyPort = std::to_string(proxy.Port());
    global.ProxyUserName = "reader";
    global.ProxyPass = "s3cret";

    const THttpResponse response =
        NewHttpClient("rss")->Get("http://feeds.example.invalid/feed.xml");
    EXPECT_EQ(response.body, "<rss/>");
    const test::TestHttpRequest seen = proxy.Requests().back();
    EXPECT_EQ(seen.target, "http://feeds.example.invalid/feed.xml");
    EXPECT_EQ(seen.Header("Proxy-Authorization"), "Basic cmVhZGVyOnMzY3JldA==");

    // Without a user name no credentials are offered.
    global.ProxyUserName.clear();
    NewHttpClient("rss")->Get("http://feeds.example.invalid/feed.xml");
    EXPECT_FALSE(proxy.Requests().back().HasHeader("Proxy-Authorization"));
}

TEST_F(HttpClientProxy, TheDownloadLimitComesFromTheSettings) {
    TestHttpServer server;
    server.ServeText("/big", std::string((size_t{1} << 20) + 1, 'x'), "text/plain");
    TGlobal& global = CreateGlobal(home_);
    global.MaxDownloadMB = 1;
    const auto client = NewHttpClient("rss");
    EXPECT_EQ(client->MaxBodyBytes(), size_t{1} << 20);
    try {
        client->Get(server.Url("/big"));
        FAIL() << "no error";
    } catch (const THttpError& error) {
        EXPECT_NE(std::string(error.what()).find("larger than 1 MiB"), std::string::npos)
            << error.what();
    }
}

// A server fast enough for the floor but never done is cut off by the settings' time limit;
// a download that shows progress and can be stopped (the updater's) waits it out.
TEST_F(HttpClientProxy, TheTimeLimitComesFromTheSettingsAndCanBeLifted) {
    TestHttpServer server;
    TestHttpResource resource;
    resource.body = std::string(60 * 1024, 's'); // 3 s at 20 KiB/s
    resource.trickleBytes = 2048;
    resource.trickleIntervalMs = 100;
    server.Serve("/slow", resource);
    TGlobal& global = CreateGlobal(home_);
    global.DownloadTimeLimit = 1;

    const auto limited = NewHttpClient("rss");
    EXPECT_EQ(limited->TimeLimitSeconds(), 1);
    const auto started = std::chrono::steady_clock::now();
    try {
        limited->Get(server.Url("/slow"));
        ADD_FAILURE() << "the time limit must end the download";
    } catch (const THttpError& error) {
        EXPECT_NE(std::string(error.what()).find("took longer than 1 s"), std::string::npos)
            << error.what();
        EXPECT_FALSE(error.Stopped());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    const auto unlimited = NewHttpClient("upgrade");
    unlimited->SetTimeLimitSeconds(0);
    EXPECT_EQ(unlimited->Get(server.Url("/slow")).body, resource.body);

    // Without a settings object the default applies.
    DestroyGlobal();
    EXPECT_EQ(NewHttpClient("rss")->TimeLimitSeconds(), kDefaultTimeLimitSeconds);
}

TEST_F(HttpClientProxy, WithoutTheProxySettingTheEnvironmentIsIgnored) {
    TestHttpServer server;
    server.ServeText("/feed.xml", "<rss/>");
    TGlobal& global = CreateGlobal(home_);
    global.UseProxy = 0;
    global.ProxyServer = "127.0.0.1";
    global.ProxyPort = std::to_string(test::UnusedLocalPort());
    ::setenv("http_proxy", ("http://127.0.0.1:" + global.ProxyPort).c_str(), 1);
    const THttpResponse response = NewHttpClient("rss")->Get(server.Url("/feed.xml"));
    ::unsetenv("http_proxy");
    EXPECT_EQ(response.body, "<rss/>");
    EXPECT_EQ(server.Requests().back().target, "/feed.xml");
}

} // namespace
} // namespace tw
