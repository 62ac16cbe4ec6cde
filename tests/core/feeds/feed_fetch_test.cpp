// DownloadFeed against the local test server: decoding with the HTTP charset, outlines and
// re-emission, failure texts, conditional requests, remembered permanent moves, Retry-After
// and stopping.
#include "feeds/feed_fetch.h"
#include "feeds/http_client.h"
#include "test_http_server.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tw {
namespace {

using test::TestHttpResource;
using test::TestHttpServer;

// A two-item RSS 2.0 feed in plain ASCII with no XML declaration. Decoding leaves it byte for byte
// unchanged, so tests can compare the returned text with it exactly.
const std::string kFeed = "<rss version=\"2.0\"><channel><title>News</title>"
                          "<item><title>First</title><link>http://example.org/1</link></item>"
                          "<item><title>Second</title><link>http://example.org/2</link></item>"
                          "</channel></rss>";

// A one-outline OPML document. Outlines are handed back as written even when re-emission is asked
// for, so the tests compare with this string exactly.
const std::string kOutline = "<?xml version=\"1.0\"?><opml version=\"1.0\"><body>"
                             "<outline text=\"A\" xmlUrl=\"http://a.example.org/rss\"/>"
                             "</body></opml>";

// Each test gets a state file of its own in a temporary folder, and options bound to channel 7.
// Tests that need other channels copy options_ and change channelId, so validators, moves and
// postponements of different channels never mix.
class FeedFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so concurrent runs and different
        // tests never share a state file.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tw-fetch-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears any folder left over from an earlier run of the same test, so the
        // store starts with no records.
        std::filesystem::remove_all(folder_);
        // options_ keeps only a raw pointer to this store, so store_ must outlive every
        // DownloadFeed call that is given options_.
        store_ = std::make_unique<TFetchStateStore>(FetchStateFileName(folder_.string()));
        options_.fetchState = store_.get();
        options_.channelId = 7;
    }
    void TearDown() override {
        // The store is released before its folder is deleted, so the store goes before the file it
        // was opened on.
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::unique_ptr<TFetchStateStore> store_;
    TDownloadOptions options_;
    // gtest builds a new fixture for every test, so each test also gets a new server with its own
    // resources and request log.
    TestHttpServer server_;
};

TEST_F(FeedFetch, APlainFetchIsDecodedWithTheHttpCharsetAndClassified) {
    // No XML declaration: the HTTP charset decides; "é" is one Latin-1 byte.
    TestHttpResource resource;
    resource.body = "<rss version=\"2.0\"><channel><title>Caf\xe9</title></channel></rss>";
    resource.contentType = "text/xml; charset=ISO-8859-1";
    server_.Serve("/latin1", resource);
    // This call passes no options, so no fetch state is read or written for it.
    const TFeedDownload latin1 = DownloadFeed(server_.Url("/latin1"), false, false);
    ASSERT_TRUE(latin1.ok) << latin1.errorMessage;
    EXPECT_EQ(latin1.kind, TFeedDialect::Rss);
    EXPECT_EQ(latin1.responseCode, 200);
    // The UTF-8 form of é can only appear if the ISO-8859-1 charset from the Content-Type header
    // was used to convert the single byte.
    EXPECT_NE(latin1.text.find("Caf\xc3\xa9"), std::string::npos);
    // A real feed text has error code 0. Failure texts give -1, as the next test shows.
    EXPECT_EQ(DownloadErrorCode(latin1.text), 0);

    resource.body = kFeed;
    // The resource is reused with gzip switched on. DownloadFeed must inflate the answer before
    // decoding, and only then does the text equal kFeed exactly.
    resource.gzip = true;
    server_.Serve("/gzip", resource);
    const TFeedDownload gzip = DownloadFeed(server_.Url("/gzip"), false, false);
    ASSERT_TRUE(gzip.ok);
    EXPECT_EQ(gzip.text, kFeed);
}

TEST_F(FeedFetch, OutlinesComeAsWrittenAndFeedsCanBeReEmitted) {
    server_.ServeText("/subs.opml", kOutline);
    server_.ServeText("/atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
                               "<entry><title>E</title><link href=\"http://e.org/1\"/></entry>"
                               "</feed>");
    // The second argument asks for re-emission, yet an outline comes back unchanged and is
    // classified as Outline.
    const TFeedDownload outline = DownloadFeed(server_.Url("/subs.opml"), true, false);
    ASSERT_TRUE(outline.ok);
    EXPECT_EQ(outline.kind, TFeedDialect::Outline);
    EXPECT_EQ(outline.text, kOutline);
    // The third argument makes the same outline count as RSS.
    EXPECT_EQ(DownloadFeed(server_.Url("/subs.opml"), false, true).kind, TFeedDialect::Rss);

    const TFeedDownload atom = DownloadFeed(server_.Url("/atom"), true, false);
    ASSERT_TRUE(atom.ok);
    EXPECT_EQ(atom.kind, TFeedDialect::Atom);
    // With re-emission, an Atom feed is turned into RSS 2.0 text while kind still reports Atom,
    // and the entry's link is carried over.
    EXPECT_NE(atom.text.find("<rss version=\"2.0\""), std::string::npos);
    EXPECT_NE(atom.text.find("http://e.org/1"), std::string::npos);
}

// options_ is passed so that failures also go through channel 7's fetch state.
TEST_F(FeedFetch, FailuresGiveTheFailureTextWithTheirCode) {
    const TFeedDownload missing = DownloadFeed(server_.Url("/missing"), false, false, options_);
    EXPECT_FALSE(missing.ok);
    // The failure text is "TidewireError::" followed by the HTTP status, and DownloadErrorCode
    // reads it as -1.
    EXPECT_EQ(missing.text, "TidewireError::404");
    EXPECT_EQ(missing.responseCode, 404);
    EXPECT_EQ(DownloadErrorCode(missing.text), -1);

    // Nothing listens on an unused local port, so the connection is refused. There is then no
    // status: the code in the text is 0, and the error message names the address.
    const std::string refusedAddress =
        "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/feed";
    const TFeedDownload refused = DownloadFeed(refusedAddress, false, false, options_);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "TidewireError::0");
    EXPECT_NE(refused.errorMessage.find(refusedAddress), std::string::npos);
    // A refused connection brings no Retry-After, so channel 7 is not postponed.
    EXPECT_FALSE(store_->Postponed(7));

    // A small compressed answer that inflates past the default limit fails like any other.
    TestHttpResource bomb;
    // One byte past kDefaultMaxBodyBytes of spaces compresses to a small answer. The size limit
    // therefore has to be checked on the inflated bytes, not on what travels over the wire.
    bomb.body = std::string(kDefaultMaxBodyBytes + 1, ' ');
    bomb.gzip = true;
    server_.Serve("/bomb", bomb);
    const TFeedDownload tooLarge = DownloadFeed(server_.Url("/bomb"), true, false, options_);
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.text, "TidewireError::0");
    EXPECT_NE(
        tooLarge.errorMessage.find(server_.Url("/bomb") + ": the answer is larger than 32 MiB"),
        std::string::npos)
        << tooLarge.errorMessage;
}

// Validators of one answer only turn into conditional headers after RecordValidators has committed
// them for the channel and the exact address.
TEST_F(FeedFetch, ValidatorsOfTheLastFetchMakeAConditionalRequest) {
    TestHttpResource resource;
    resource.body = kFeed;
    resource.etag = "\"abc\"";
    resource.lastModified = "Sat, 12 Dec 2026 10:00:00 GMT";
    server_.Serve("/feed", resource);
    const std::string address = server_.Url("/feed");

    // The store holds nothing yet, so the first request is unconditional.
    const TFeedDownload first = DownloadFeed(address, false, false, options_);
    ASSERT_TRUE(first.ok);
    EXPECT_FALSE(first.unchanged);
    EXPECT_FALSE(server_.Requests().back().HasHeader("If-None-Match"));
    // Not committed yet: the next fetch is a full one again.
    DownloadFeed(address, false, false, options_);
    EXPECT_FALSE(server_.Requests().back().HasHeader("If-None-Match"));

    // This commits the ETag and Last-Modified of the first answer for channel 7 and this address.
    // Every later request for that pair carries them.
    store_->RecordValidators(7, address, first.etag, first.lastModified);
    const TFeedDownload second = DownloadFeed(address, false, false, options_);
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.unchanged);
    EXPECT_EQ(second.text, "");
    // A 304 counts as ok with unchanged set and an empty text, so callers must check unchanged
    // before they parse the text.
    EXPECT_EQ(second.responseCode, 304);
    EXPECT_EQ(server_.Requests().back().Header("If-None-Match"), "\"abc\"");
    // If-Modified-Since repeats the recorded Last-Modified string exactly as it was stored.
    EXPECT_EQ(server_.Requests().back().Header("If-Modified-Since"), resource.lastModified);

    // A changed feed answers in full.
    resource.etag = "\"def\"";
    // Serving again replaces the resource. The recorded "abc" no longer matches, so a full 200
    // answer comes back carrying the new ETag.
    resource.lastModified.clear();
    server_.Serve("/feed", resource);
    const TFeedDownload changed = DownloadFeed(address, false, false, options_);
    EXPECT_FALSE(changed.unchanged);
    EXPECT_EQ(changed.text, kFeed);
    EXPECT_EQ(changed.etag, "\"def\"");

    // Another channel, or another address of this channel, sends nothing.
    TDownloadOptions other = options_;
    // Validators are kept per channel id, so channel 8 has none to send for the same address.
    other.channelId = 8;
    DownloadFeed(address, false, false, other);
    EXPECT_FALSE(server_.Requests().back().HasHeader("If-None-Match"));
    // They are also kept per address: a query suffix makes a different address with no validators.
    DownloadFeed(address + "?v=2", false, false, options_);
    EXPECT_FALSE(server_.Requests().back().HasHeader("If-None-Match"));
}

// A 301 is stored as channel 7's fetch address for its own address, and later fetches go straight
// to it. The record itself keeps the channel's own address.
TEST_F(FeedFetch, APermanentMoveIsFetchedNextTimeWithoutChangingTheAddress) {
    // /old moves permanently to /new, and /elsewhere moves temporarily to the same place.
    server_.Redirect("/old", 301, server_.Url("/new"));
    server_.ServeText("/new", kFeed);
    server_.Redirect("/elsewhere", 302, server_.Url("/new"));
    const std::string address = server_.Url("/old");

    ASSERT_TRUE(DownloadFeed(address, false, false, options_).ok);
    EXPECT_EQ(store_->FetchAddress(7, address), server_.Url("/new"));
    const TFeedDownload again = DownloadFeed(address, false, false, options_);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.text, kFeed);
    // Only the first fetch asked /old. The second went straight to /new, so /new was asked twice.
    EXPECT_EQ(server_.RequestsFor("/old").size(), 1u);
    EXPECT_EQ(server_.RequestsFor("/new").size(), 2u);
    // Find looks the record up by the channel's own address, and the record's address field still
    // holds that address, not the new one.
    EXPECT_EQ(store_->Find(7, address)->address, address);

    // Temporary redirects are not remembered.
    TDownloadOptions other = options_;
    other.channelId = 9;
    ASSERT_TRUE(DownloadFeed(server_.Url("/elsewhere"), false, false, other).ok);
    // FetchAddress gives back the address it was passed when no move is remembered, as here after
    // a 302.
    EXPECT_EQ(store_->FetchAddress(9, server_.Url("/elsewhere")), server_.Url("/elsewhere"));

    // A move to a place that does not answer is not remembered.
    server_.Redirect("/gone", 308, server_.Url("/nowhere"));
    // /nowhere is never served, so the 308 leads to a failed fetch and channel 10 keeps its own
    // address.
    other.channelId = 10;
    EXPECT_FALSE(DownloadFeed(server_.Url("/gone"), false, false, other).ok);
    EXPECT_EQ(store_->FetchAddress(10, server_.Url("/gone")), server_.Url("/gone"));

    // When the new place fails, the channel's own address is tried next time.
    server_.ServeRetryAfter("/new", 404, "0");
    // /new now answers 404. The failed fetch drops the remembered move, so channel 7 is fetched
    // from /old next time.
    EXPECT_FALSE(DownloadFeed(address, false, false, options_).ok);
    EXPECT_EQ(store_->FetchAddress(7, address), address);
}

// Retry-After may be given in seconds or as an HTTP date. RetryNotBefore is a TDateTime counted in
// days, so 120 seconds is 120/86400 ≈ 0.00139 of a day, and the tolerance is 10 seconds.
TEST_F(FeedFetch, RetryAfterPostponesTheChannel) {
    server_.ServeRetryAfter("/busy", 429, "120");
    // This date lies far beyond the one-day cap checked below.
    server_.ServeRetryAfter("/down", 503, "Fri, 01 Jan 2100 00:00:00 GMT");
    // "later" is neither a number of seconds nor a date.
    server_.ServeRetryAfter("/vague", 503, "later");

    const TFeedDownload busy = DownloadFeed(server_.Url("/busy"), false, false, options_);
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.text, "TidewireError::429");
    const TDateTime notBefore = store_->RetryNotBefore(7);
    // Expected: Now() plus about 0.00139 days, within 10/86400 days either way.
    EXPECT_NEAR(notBefore, Now() + 120.0 / 86400, 10.0 / 86400);
    EXPECT_TRUE(store_->Postponed(7));

    // A far date is cut to a day.
    TDownloadOptions down = options_;
    down.channelId = 8;
    EXPECT_EQ(DownloadFeed(server_.Url("/down"), false, false, down).text, "TidewireError::503");
    // The far date is cut to Now() + 1.0, which is one day from now.
    EXPECT_NEAR(store_->RetryNotBefore(8), Now() + 1.0, 10.0 / 86400);

    // An answer lifts the wait.
    server_.ServeText("/busy", kFeed);
    ASSERT_TRUE(DownloadFeed(server_.Url("/busy"), false, false, options_).ok);
    // A successful fetch of channel 7 clears its postponement.
    EXPECT_FALSE(store_->Postponed(7));

    TDownloadOptions vague = options_;
    vague.channelId = 9;
    DownloadFeed(server_.Url("/vague"), false, false, vague);
    // A Retry-After that cannot be read records no wait at all.
    EXPECT_FALSE(store_->Postponed(9));
}

// DownloadFeed polls options_.stopRequested during the transfer. A second thread sets the flag
// after 300 ms, and the call must return within 3 seconds, marked as stopped.
TEST_F(FeedFetch, StopDuringAHangingDownloadReturnsPromptly) {
    TestHttpResource resource;
    resource.body = kFeed + std::string(50000, ' ');
    // With hang set the download does not finish on its own, so only the stop callback can end it.
    resource.hang = true;
    server_.Serve("/hang", resource);
    std::atomic<bool> stop{false};
    // The callback reads stop by reference. stop lives until the end of the test, after the thread
    // is joined.
    options_.stopRequested = [&stop] { return stop.load(); };
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const TFeedDownload result = DownloadFeed(server_.Url("/hang"), false, false, options_);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The thread is joined before the checks, so it has ended whatever they find.
    stopper.join();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.stopped);
    // A stopped download still yields a failure text, with error code -1.
    EXPECT_EQ(DownloadErrorCode(result.text), -1);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

} // namespace
} // namespace tw
