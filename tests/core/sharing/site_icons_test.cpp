// Site icons: names of hosts and icon files, recognising image bytes, the icon links a home
// page announces, and the fetch against a local server by each route, with the limits and
// the weekly refresh.
#include "feeds/http_client.h"
#include "platform/paths.h"
#include "sharing/site_icons.h"
#include "test_http_server.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
const std::string kIco = std::string("\0\0\1\0\1\0", 6) + std::string(40, '\x10');
const std::string kSvg =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
    "height=\"16\"><rect width=\"16\" height=\"16\" fill=\"red\"/></svg>";

test::TestHttpResource Resource(std::string body, std::string type, std::string etag = {}) {
    test::TestHttpResource resource;
    resource.body = std::move(body);
    resource.contentType = std::move(type);
    resource.etag = std::move(etag);
    return resource;
}

TEST(SiteIconNames, HostsAndFiles) {
    struct Case {
        const char* address;
        const char* host;
        const char* file;
    };
    const Case cases[] = {
        {"http://www.example.com/feed.xml", "www.example.com", "example.ico"},
        {"HTTPS://News.Example.ORG/rss", "news.example.org", "news.example.org.ico"},
        {"http://example.com?feed=rss2", "example.com", "example.ico"},
        {"http://user:secret@blog.net/feed", "blog.net", "blog.net.ico"},
        {"http://127.0.0.1:8080/a.xml", "127.0.0.1:8080", "127.0.0.1_8080.ico"},
        {"http://../../x", "..", "_..ico"},
        {"", "", ""},
        {"http://www.com/", "www.com", "com.ico"},
        {"http://.com/", ".com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SiteHost(c.address), c.host);
        EXPECT_EQ(IconFileName(SiteHost(c.address)), c.file);
    }
    EXPECT_EQ(SiteRoot("https://a.org/feed"), "https://a.org/");
    EXPECT_EQ(SiteRoot("a.org/feed"), "http://a.org/");

    // One target per icon file, in the order first seen; no site, no target.
    const auto targets =
        IconTargets({"http://www.a.com/1", "http://a.com/2", "''", "", "http://b.org/x"});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].iconFile, "a.ico");
    EXPECT_EQ(targets[1].iconFile, "b.org.ico");
}

TEST(SiteIconBytes, OnlyImagesAreIcons) {
    EXPECT_EQ(SniffImageFormat(kIco), "ico");
    EXPECT_EQ(SniffImageFormat(kPng), "png");
    EXPECT_EQ(SniffImageFormat("GIF89a\1\0\1\0"), "gif");
    EXPECT_EQ(SniffImageFormat("\xff\xd8\xff\xe0 jfif"), "jpeg");
    EXPECT_EQ(SniffImageFormat(kSvg, "image/svg+xml"), "svg");
    EXPECT_EQ(SniffImageFormat("  <svg viewBox='0 0 1 1'></svg>"), "svg");
    EXPECT_EQ(SniffImageFormat("<!DOCTYPE html><html><body><svg></svg></body></html>"), "");
    EXPECT_EQ(SniffImageFormat("<html><head><title>Not found</title></head></html>"), "");
    EXPECT_EQ(SniffImageFormat(kPng, "text/html; charset=utf-8"), "");
    EXPECT_EQ(SniffImageFormat("plain text"), "");
    EXPECT_EQ(SniffImageFormat(""), "");
}

TEST(SiteIconLinks, HomePageAnnouncements) {
    const std::string page = R"html(<!DOCTYPE html><HTML><head>
        <link rel="stylesheet" href="/s.css">
        <LINK REL="apple-touch-icon" HREF="/touch.png">
        <link rel="Shortcut Icon" href="img/fav.png">
        <link rel=icon href="//cdn.example.net/i.svg" type="image/svg+xml">
        <link rel="icon" href="javascript:alert(1)">
        <link rel="icon" href="">
        <link rel="alternate icon" href="/alt.ico">
        </head><body><link rel="icon" href="/late.gif"></body></html>)html";
    EXPECT_EQ(AnnouncedIcons(page, "https://example.org/blog/"),
              (std::vector<std::string>{
                  "https://example.org/blog/img/fav.png", "https://cdn.example.net/i.svg",
                  "https://example.org/alt.ico", "https://example.org/late.gif",
                  "https://example.org/touch.png"}));
    EXPECT_EQ(
        AnnouncedIcons(R"(<base href="http://static.example.org/a/"><link rel=icon href=i.ico>)",
                       "http://example.org/"),
        (std::vector<std::string>{"http://static.example.org/a/i.ico"}));
    EXPECT_TRUE(AnnouncedIcons("", "http://example.org/").empty());
}

class SiteIconFetch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-icons-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        ForceDirectories(home_ + "Favicons/");
        state_ = std::make_unique<TIconStateStore>(IconStateFileName(home_));
        options_.faviconFolder = home_ + "Favicons/";
        options_.state = state_.get();
        options_.newClient = [] { return std::make_unique<THttpClient>(); };
        options_.now = [this] { return now_; };
    }
    void TearDown() override {
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    TIconTarget Target() const { return IconTargets({server_.Url("/feed.xml")}).front(); }
    TIconResult Fetch() { return UpdateSiteIcon(Target(), options_); }
    std::string Stored() const {
        return ReadWholeFile(options_.faviconFolder + Target().iconFile).value_or("");
    }

    std::string home_;
    test::TestHttpServer server_;
    std::unique_ptr<TIconStateStore> state_;
    TSiteIconOptions options_;
    std::time_t now_ = 1'800'000'000;
};

TEST_F(SiteIconFetch, EachRouteFindsTheIcon) {
    struct Case {
        const char* name;
        std::function<void(test::TestHttpServer&)> serve;
        std::string expected;
    };
    const Case cases[] = {
        {"favicon.ico",
         [](test::TestHttpServer& s) { s.Serve("/favicon.ico", Resource(kIco, "image/x-icon")); },
         kIco},
        {"link rel icon, PNG",
         [](test::TestHttpServer& s) {
             s.ServeText("/", "<html><head><link rel='icon' href='/i/site.png'></head></html>",
                         "text/html");
             s.Serve("/i/site.png", Resource(kPng, "image/png"));
         },
         kPng},
        {"shortcut icon, SVG",
         [](test::TestHttpServer& s) {
             s.ServeText("/", "<link rel='shortcut icon' href='logo.svg'>", "text/html");
             s.Serve("/logo.svg", Resource(kSvg, "image/svg+xml"));
         },
         kSvg},
        {"apple-touch-icon after a broken icon link",
         [](test::TestHttpServer& s) {
             s.ServeText("/",
                         "<link rel=icon href=/gone.ico><link rel=apple-touch-icon "
                         "href=/touch.png>",
                         "text/html");
             s.Serve("/touch.png", Resource(kPng, "application/octet-stream"));
         },
         kPng},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHttpServer server;
        c.serve(server);
        const TIconTarget target = IconTargets({server.Url("/feed.xml")}).front();
        const TIconResult result = UpdateSiteIcon(target, options_);
        EXPECT_EQ(result.outcome, TIconOutcome::Fetched) << result.reason;
        EXPECT_EQ(result.file, options_.faviconFolder + target.iconFile);
        EXPECT_EQ(ReadWholeFile(result.file).value_or(""), c.expected);
    }
}

TEST_F(SiteIconFetch, NonImagesAndOversizedAnswersAreIgnored) {
    // The favicon address answers with an HTML page, the announced icon is too large.
    server_.ServeText("/favicon.ico", "<html><body>Welcome!</body></html>", "text/html");
    server_.ServeText("/", "<link rel=icon href=/huge.png>", "text/html");
    std::string huge = kPng + std::string(kMaxIconBytes, 'x');
    server_.Serve("/huge.png", Resource(huge, "image/png"));
    TIconResult result = Fetch();
    EXPECT_EQ(result.outcome, TIconOutcome::Missing);
    EXPECT_TRUE(result.file.empty());
    EXPECT_FALSE(FileExists(options_.faviconFolder + Target().iconFile));
    EXPECT_NE(result.reason.find("not an image"), std::string::npos) << result.reason;

    // A site without an icon is not asked again the same day.
    const std::size_t asked = server_.Requests().size();
    now_ += 3600;
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Missing);
    EXPECT_EQ(server_.Requests().size(), asked);
    now_ += kMissingIconRetrySeconds;
    Fetch();
    EXPECT_GT(server_.Requests().size(), asked);
}

TEST_F(SiteIconFetch, RefreshedAtMostOnceAWeekWithValidators) {
    server_.Serve("/favicon.ico", Resource(kIco, "image/x-icon", "\"v1\""));
    ASSERT_EQ(Fetch().outcome, TIconOutcome::Fetched);
    ASSERT_EQ(server_.RequestsFor("/favicon.ico").size(), 1u);

    // Within the week nothing is asked, also after a restart (the time is kept).
    now_ += kIconRefreshSeconds - 60;
    state_->Flush();
    state_ = std::make_unique<TIconStateStore>(IconStateFileName(home_));
    options_.state = state_.get();
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Unchanged);
    EXPECT_EQ(server_.RequestsFor("/favicon.ico").size(), 1u);

    // After a week the icon is asked for with its validator; 304 keeps the file.
    now_ += 120;
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Unchanged);
    auto requests = server_.RequestsFor("/favicon.ico");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(Stored(), kIco);

    // A changed icon replaces the file at the next weekly check.
    server_.Serve("/favicon.ico", Resource(kPng, "image/png", "\"v2\""));
    now_ += kIconRefreshSeconds;
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Fetched);
    EXPECT_EQ(Stored(), kPng);
}

TEST_F(SiteIconFetch, RetryAfterIsHonoured) {
    server_.ServeRetryAfter("/favicon.ico", 503, "7200");
    TIconResult result = Fetch();
    EXPECT_EQ(result.outcome, TIconOutcome::Postponed);
    const std::size_t asked = server_.Requests().size();
    now_ += 3600;
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Postponed);
    EXPECT_EQ(server_.Requests().size(), asked);
    server_.Serve("/favicon.ico", Resource(kIco, "image/x-icon"));
    now_ += 3601;
    EXPECT_EQ(Fetch().outcome, TIconOutcome::Fetched);
}

TEST_F(SiteIconFetch, AJobFetchesEachFileOnceAndStops) {
    server_.Serve("/favicon.ico", Resource(kIco, "image/x-icon"));
    // Two channels of the same site share one file.
    const auto targets =
        IconTargets({server_.Url("/a.xml"), server_.Url("/b.xml"),
                     "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/c.xml"});
    ASSERT_EQ(targets.size(), 2u);
    std::mutex lock;
    std::map<std::string, TIconOutcome> outcomes;
    RunSiteIconJob(targets, options_, [&](const TIconTarget& target, const TIconResult& result) {
        std::lock_guard guard(lock);
        outcomes[target.iconFile] = result.outcome;
    });
    EXPECT_EQ(outcomes[targets[0].iconFile], TIconOutcome::Fetched);
    EXPECT_EQ(outcomes[targets[1].iconFile], TIconOutcome::Missing);
    EXPECT_EQ(server_.RequestsFor("/favicon.ico").size(), 1u);
    EXPECT_TRUE(FileExists(IconStateFileName(home_)));

    // A stopped job asks nothing more.
    options_.stop->store(true);
    now_ += 2 * kIconRefreshSeconds;
    outcomes.clear();
    RunSiteIconJob(targets, options_, [&](const TIconTarget& target, const TIconResult& result) {
        outcomes[target.iconFile] = result.outcome;
    });
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(server_.RequestsFor("/favicon.ico").size(), 1u);
}

} // namespace
} // namespace tw
