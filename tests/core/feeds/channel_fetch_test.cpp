// A channel's own network settings as the local test server sees them (Basic and Digest logins,
// the user agent, the cookie, where they are not sent), the feed that is gone (410, a week of
// 404), the failures that slow a channel down, and the per-host gate.
#include "feeds/feed_fetch.h"
#include "feeds/host_gate.h"
#include "feeds/http_client.h"
#include "feeds/update_engine.h"
#include "test_http_server.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace tw {
namespace {

using test::TestHttpRequest;
using test::TestHttpResource;
using test::TestHttpServer;

const std::string kFeed = "<rss version=\"2.0\"><channel><title>Private</title>"
                          "<item><title>Memo</title><link>http://example.org/1</link></item>"
                          "</channel></rss>";
// Login settings shared by the server handler and the client side: the handler checks against
// these same values, so changing one changes what both sides expect.
const std::string kUser = "ann";
const std::string kPassword = "s3cret-Pw";
const std::string kBasicCredentials = "Basic YW5uOnMzY3JldC1Qdw=="; // ann:s3cret-Pw
const std::string kRealm = "intranet";
const std::string kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

// Hashes the text with MD5 through OpenSSL and writes each digest byte as two lowercase hex
// digits, high half first. A byte 0x3a becomes "3a", so a 16-byte MD5 digest gives 32 characters.
std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Finds one name=value pair in an Authorization header. Group 2 holds a quoted value without its
// quotes; group 3 holds a bare token up to a comma or blank. For qop="auth", nc=00000001 the name
// qop gives auth and nc gives 00000001. A missing name gives an empty string.
std::string DigestField(const std::string& header, const std::string& name) {
    const std::regex pattern(name + "=(\"([^\"]*)\"|([^,\\s]*))");
    std::smatch match;
    if (!std::regex_search(header, match, pattern))
        return {};
    return match[2].matched ? match[2].str() : match[3].str();
}

// Checks a Digest answer the way a server does (RFC 7616 with qop=auth, MD5).
bool DigestAccepted(const TestHttpRequest& request) {
    // A header that is not Digest, or that names another user or nonce, is refused before any
    // hashing.
    const std::string header = request.Header("Authorization");
    if (header.rfind("Digest ", 0) != 0 || DigestField(header, "username") != kUser ||
        DigestField(header, "nonce") != kNonce)
        return false;
    // HA1 binds user, realm and password, so a wrong password on the client changes every hash
    // built from it.
    const std::string ha1 = Md5Hex(kUser + ":" + kRealm + ":" + kPassword);
    // HA2 uses the request's own method and the uri the client put in its header.
    const std::string ha2 = Md5Hex(request.method + ":" + DigestField(header, "uri"));
    // The expected response is MD5 of HA1, nonce, nc, cnonce, qop and HA2 joined by colons. nc,
    // cnonce and qop are taken from the client's header, so only the password-bearing part can
    // make it differ.
    const std::string expected =
        Md5Hex(ha1 + ":" + kNonce + ":" + DigestField(header, "nc") + ":" +
               DigestField(header, "cnonce") + ":" + DigestField(header, "qop") + ":" + ha2);
    return DigestField(header, "response") == expected;
}

// A 401 answer whose WWW-Authenticate header carries the challenge the client must answer. Basic
// and Digest differ only in this string.
TestHttpResource Unauthorized(const std::string& challenge) {
    TestHttpResource answer;
    answer.status = 401;
    answer.body = "login first";
    answer.contentType = "text/plain";
    answer.headers.push_back({"WWW-Authenticate", challenge});
    return answer;
}

// Each test gets a fresh fetch-state store in its own temporary folder, download options bound to
// channel 9, and a local server that guards /basic.xml and /digest.xml.
class ChannelFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so separate runs and separate
        // tests never share a state file.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tw-chfetch-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes anything left by an earlier run, so the store starts with no records.
        std::filesystem::remove_all(folder_);
        store_ = std::make_unique<TFetchStateStore>(FetchStateFileName(folder_.string()));
        // The options and the channel settings both carry channel 9. The checks below read the
        // store by that id, as in SlowFailures(9) and Find(9, address).
        options_.fetchState = store_.get();
        options_.channelId = 9;
        net_.ChannelID = 9;
        // The handler answers only the two login paths. It sends the feed when the credentials
        // check out and a 401 challenge when they do not. For any other path it returns no answer
        // of its own.
        server_.SetHandler([](const TestHttpRequest& request) -> std::optional<TestHttpResource> {
            TestHttpResource feed;
            feed.body = kFeed;
            if (request.path == "/basic.xml") {
                if (request.Header("Authorization") == kBasicCredentials)
                    return feed;
                return Unauthorized("Basic realm=\"" + kRealm + "\"");
            }
            if (request.path == "/digest.xml") {
                if (DigestAccepted(request))
                    return feed;
                return Unauthorized("Digest realm=\"" + kRealm + "\", qop=\"auth\", nonce=\"" +
                                    kNonce + "\", algorithm=MD5");
            }
            return std::nullopt;
        });
    }
    // The store is destroyed before its folder is deleted.
    void TearDown() override {
        store_.reset();
        std::filesystem::remove_all(folder_);
    }
    // Every call points channelNet back at net_, so a test that cleared it gets the channel's
    // settings again on its next Fetch.
    TFeedDownload Fetch(const std::string& path) {
        options_.channelNet = &net_;
        return DownloadFeed(server_.Url(path), false, false, options_);
    }

    std::filesystem::path folder_;
    std::unique_ptr<TFetchStateStore> store_;
    TDownloadOptions options_;
    TChannelNet net_;
    TestHttpServer server_;
};

TEST_F(ChannelFetch, BasicAndDigestLoginsGetInWithTheRightPasswordOnly) {
    struct Case {
        const char* path;
        std::string password;
        bool allowHttp;
        bool getsIn;
    };
    // The last two rows send the right password, but AllowHttpAuth is off and the server is plain
    // http. The login is withheld, so the server still answers 401.
    const Case cases[] = {
        {"/basic.xml", kPassword, true, true},
        {"/basic.xml", "wrong", true, false},
        {"/digest.xml", kPassword, true, true},
        {"/digest.xml", "wrong", true, false},
        // A login is not sent over plain http unless the user allowed it.
        {"/basic.xml", kPassword, false, false},
        {"/digest.xml", kPassword, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " password " + c.password +
                     (c.allowHttp ? " over http" : " https only"));
        // Settings are set again on every pass because net_ and options_ carry over from the
        // previous case.
        net_.UserName = kUser;
        net_.AllowHttpAuth = c.allowHttp;
        options_.password = c.password;
        // Counts the earlier requests, so only those made for this case are checked for an
        // Authorization header.
        const size_t before = server_.RequestsFor(c.path).size();
        const TFeedDownload download = Fetch(c.path);
        // ok, loginNeeded and responseCode must agree: a case that gets in has a 200 and no login
        // request, and any other case has a 401.
        EXPECT_EQ(download.ok, c.getsIn) << download.errorMessage;
        EXPECT_EQ(download.loginNeeded, !c.getsIn);
        EXPECT_EQ(download.responseCode, c.getsIn ? 200 : 401);
        const auto requests = server_.RequestsFor(c.path);
        if (!c.allowHttp)
            for (size_t i = before; i < requests.size(); ++i)
                EXPECT_FALSE(requests[i].HasHeader("Authorization"));
        // The password never shows in what the download tells.
        EXPECT_EQ(download.errorMessage.find(c.password), std::string::npos);
    }
}

TEST_F(ChannelFetch, AgentAndCookieReachTheChannelsHostButNotAHostItRedirectsTo) {
    TestHttpServer elsewhere;
    elsewhere.ServeText("/feed.xml", kFeed);
    server_.ServeText("/own.xml", kFeed);
    // The other server listens on its own port, and host keys include the port, so the redirect
    // target is another host.
    server_.Redirect("/moved.xml", 302, elsewhere.Url("/feed.xml"));
    net_.UserAgent = "FeedBot/2.0 (+https://example.org/bot)";
    net_.Cookie = "session=abc123; theme=dark";
    net_.UserName = kUser;
    net_.AllowHttpAuth = true;
    options_.password = kPassword;

    ASSERT_TRUE(Fetch("/own.xml").ok);
    const auto own = server_.RequestsFor("/own.xml");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Header("User-Agent"), net_.UserAgent);
    EXPECT_EQ(own[0].Header("Cookie"), net_.Cookie);

    // After the redirect the other host receives the channel's user agent but neither the cookie
    // nor the login.
    ASSERT_TRUE(Fetch("/moved.xml").ok);
    const auto moved = elsewhere.RequestsFor("/feed.xml");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].Header("User-Agent"), net_.UserAgent);
    EXPECT_FALSE(moved[0].HasHeader("Cookie"));
    EXPECT_FALSE(moved[0].HasHeader("Authorization"));

    // Without settings of its own a channel sends the program's agent and no cookie.
    options_.channelNet = nullptr;
    // DownloadFeed is called directly because Fetch would restore channelNet. plain[1] is the
    // second request to /own.xml.
    ASSERT_TRUE(DownloadFeed(server_.Url("/own.xml"), false, false, options_).ok);
    const auto plain = server_.RequestsFor("/own.xml");
    ASSERT_EQ(plain.size(), 2u);
    // With no channel settings the user agent is the program's kMakerSiteAddress.
    EXPECT_EQ(plain[1].Header("User-Agent"), std::string(kMakerSiteAddress));
    EXPECT_FALSE(plain[1].HasHeader("Cookie"));
}

TEST_F(ChannelFetch, IgnoringTheCacheHeadersDownloadsInFull) {
    TestHttpResource resource;
    resource.body = kFeed;
    resource.etag = "\"v1\"";
    server_.Serve("/cached.xml", resource);
    const TFeedDownload first = Fetch("/cached.xml");
    ASSERT_TRUE(first.ok);
    // Storing the first answer's validators makes the next Fetch conditional, and it comes back
    // unchanged. With IgnoreCache set, the third request carries no If-None-Match and gets a full
    // 200.
    store_->RecordValidators(9, server_.Url("/cached.xml"), first.etag, first.lastModified);
    EXPECT_TRUE(Fetch("/cached.xml").unchanged);
    net_.IgnoreCache = true;
    const TFeedDownload full = Fetch("/cached.xml");
    EXPECT_FALSE(full.unchanged);
    EXPECT_EQ(full.responseCode, 200);
    EXPECT_FALSE(server_.RequestsFor("/cached.xml").back().HasHeader("If-None-Match"));
}

TEST_F(ChannelFetch, GoneAfter410OrAWeekOf404) {
    TestHttpResource gone;
    gone.status = 410;
    server_.Serve("/gone.xml", gone);
    // A single 410 marks the channel gone at once.
    EXPECT_EQ(Fetch("/gone.xml").gone, TChannelGone::Gone410);

    TestHttpResource missing;
    missing.status = 404;
    server_.Serve("/missing.xml", missing);
    const std::string address = server_.Url("/missing.xml");
    // A first 404 starts the clock; it is not the end yet.
    EXPECT_EQ(Fetch("/missing.xml").gone, TChannelGone::No);
    // Six days of 404s are not enough, eight are.
    const std::time_t now = std::time(nullptr);
    // Judging by the checks below, a success at now clears the record. A 404 dated six days back
    // then becomes the start of the 404 run, and today's fetch adds one more 404 that is still
    // short of a week.
    store_->RecordOutcome(9, address, true, false, false, now);
    store_->RecordOutcome(9, address, false, false, true, now - 6 * 86400);
    EXPECT_EQ(Fetch("/missing.xml").gone, TChannelGone::No);
    // The same steps with eight days: the run now spans more than a week, so the fetch reports
    // NotFound404.
    store_->RecordOutcome(9, address, true, false, false, now);
    store_->RecordOutcome(9, address, false, false, true, now - 8 * 86400);
    EXPECT_EQ(Fetch("/missing.xml").gone, TChannelGone::NotFound404);
    // A success in between starts the week again.
    server_.ServeText("/missing.xml", kFeed);
    ASSERT_TRUE(Fetch("/missing.xml").ok);
    // The successful fetch clears the start of the 404 run back to 0.
    EXPECT_EQ(store_->Find(9, address)->notFoundSince, 0);
}

TEST_F(ChannelFetch, ServerErrorsAndDeadHostsSlowTheChannelDownUntilASuccess) {
    TestHttpResource broken;
    broken.status = 500;
    server_.Serve("/feed.xml", broken);
    const std::string address = server_.Url("/feed.xml");
    Fetch("/feed.xml");
    Fetch("/feed.xml");
    // Each 500 from the server counts as one slow failure: two fetches give 2.
    EXPECT_EQ(store_->SlowFailures(9), 2);
    // A refused connection counts too; a 404 or a 401 does not.
    options_.channelNet = nullptr;
    // An unused local port refuses the connection. The record is kept for that address, not for
    // the channel's own.
    DownloadFeed("http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/feed.xml",
                 false, false, options_);
    // The feed is served from now on, so the next Fetch of the channel's own address succeeds.
    server_.ServeText("/feed.xml", kFeed);
    // The record follows the address: the refused one started afresh with one failure.
    EXPECT_EQ(store_->SlowFailures(9), 1);
    Fetch("/feed.xml"); // a success at the channel's own address
    EXPECT_EQ(store_->SlowFailures(9), 0);

    // The kept counts survive a restart of the program.
    store_->RecordOutcome(9, address, false, true, false, 100);
    store_->RecordOutcome(9, address, false, true, true, 200);
    // Flush writes the records out before a second store opens the same file name.
    store_->Flush();
    const TFetchStateStore reread(FetchStateFileName(folder_.string()));
    EXPECT_EQ(reread.SlowFailures(9), 2);
    EXPECT_EQ(reread.Find(9, address)->notFoundSince, 200);
}

TEST(ChannelInterval, BackOffDoublesAfterTheFirstFailureUpToADay) {
    TChannelEntry entry;
    entry.Interval = 45;
    TUpdateSettings all;
    all.ApplyAllChannel = true;
    all.TTL = 120;
    TUpdateSettings each = all;
    each.ApplyAllChannel = false;
    struct Case {
        const TUpdateSettings* settings;
        int own;
        int failures;
        int minutes;
    };
    // Each row lists settings, own interval, failures and expected minutes. With no own interval,
    // the base is the TTL (120) for all channels or entry.Interval (45) for each; an own interval
    // wins in both. Past the first failure the base doubles per failure: 2 gives 240, 4 gives 960.
    // 5 would give 1920 but is cut to 1440. An own 2000 stays 2000, and each with own 10 and 3
    // failures gives 40.
    const Case cases[] = {
        {&all, 0, 0, 120},  {&each, 0, 0, 45},   {&all, 30, 0, 30},    {&each, 30, 0, 30},
        {&all, 0, 1, 120},  {&all, 0, 2, 240},   {&all, 0, 4, 960},    {&all, 0, 5, 1440},
        {&all, 0, 50, 1440}, {&all, 2000, 3, 2000}, {&each, 10, 3, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectiveInterval(entry, *c.settings, c.own, c.failures), c.minutes)
            << "own " << c.own << ", failures " << c.failures;
    // Due is measured against the stretched interval.
    entry.DownTime = Now() - 200.0 / 1440.0;
    EXPECT_TRUE(IsDueWith(entry, all, Now(), 0, 1));
    EXPECT_FALSE(IsDueWith(entry, all, Now(), 0, 2));
}

TEST(HostGate, AtMostTheLimitTalkToOneHostAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    TestHttpServer server;
    // Counts requests inside the handler at once and keeps the highest count in most. The 150 ms
    // sleep keeps requests overlapping, so six threads would pile up if nothing held them back.
    server.SetHandler([&](const TestHttpRequest&) -> std::optional<TestHttpResource> {
        const int now = ++inside;
        int seen = most.load();
        // compare_exchange_weak reloads seen when it fails. The loop stops once most already holds
        // a value at least as high or the store succeeds.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --inside;
        TestHttpResource feed;
        feed.body = kFeed;
        return feed;
    });
    // A limit of 2 must allow exactly two requests at once. A limit of 0 is expected to allow more
    // than two.
    for (const int limit : {2, 0}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        most = 0;
        THostGate gate(limit);
        std::vector<std::thread> workers;
        for (int i = 0; i < 6; ++i)
            workers.emplace_back([&, i] {
                const std::string url = server.Url("/feed" + std::to_string(i) + ".xml");
                // All six paths share one host key, so every worker waits at the same gate. The
                // slot is held across the download.
                const THostSlot slot(gate, UrlHostKey(url), {});
                ASSERT_TRUE(slot.Entered());
                EXPECT_TRUE(DownloadFeed(url, false, false).ok);
            });
        for (std::thread& worker : workers)
            worker.join();
        if (limit == 2)
            EXPECT_EQ(most.load(), 2);
        else
            EXPECT_GT(most.load(), 2);
    }
}

TEST(HostGate, AStopEndsTheWaitAndHostKeysIgnoreCaseAndDefaultPorts) {
    THostGate gate(1);
    ASSERT_TRUE(gate.Enter("a:80", {}));
    // With limit 1 and a:80 already taken, a stop callback that returns true ends the wait and
    // Enter gives false.
    EXPECT_FALSE(gate.Enter("a:80", [] { return true; }));
    // Another host has its own count, so b:80 gets in although a:80 is full.
    EXPECT_TRUE(gate.Enter("b:80", {}));
    gate.Leave("a:80");
    EXPECT_TRUE(gate.Enter("a:80", {}));
    // The host is lowercased and the scheme's default port is filled in; an explicit port is kept.
    // Text that is not an address gives an empty key.
    EXPECT_EQ(UrlHostKey("http://Example.ORG/feed"), "example.org:80");
    EXPECT_EQ(UrlHostKey("https://example.org:8443/x"), "example.org:8443");
    EXPECT_EQ(UrlHostKey("https://example.org/x"), "example.org:443");
    EXPECT_EQ(UrlHostKey("not an address"), "");
}

} // namespace
} // namespace tw
