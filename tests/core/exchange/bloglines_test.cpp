// The Bloglines export client against a local server that answers as the service did, and
// the account kept in the (memory) keyring.
#include "../../support/test_http_server.h"
#include "exchange/bloglines.h"
#include "exchange/opml.h"
#include "exchange_test_support.h"
#include "feeds/http_client.h"

#include <fstream>
#include <gmock/gmock.h>

namespace tw {
namespace {

// Export the stub sends back on a correct login: one feed two folders deep. The outline has no TTL
// or maxnews, and the expected outline shows it read as ttl=120 max=500.
constexpr const char* kExport = R"(<?xml version="1.0" encoding="utf-8"?>
<opml version="1.0"><head><title>Bloglines Subscriptions</title></head><body>
<outline title="Subscriptions" text="Subscriptions">
<outline title="Tech" text="Tech">
<outline text="Feed A" title="Feed A" type="rss" xmlUrl="http://a.example/rss" htmlUrl="http://a.example/" BloglinesSubId="1" BloglinesIgnore="0"/>
</outline></outline></body></opml>)";

class Bloglines : public testing::ExchangeFolderTest {
protected:
    void SetUp() override {
        ExchangeFolderTest::SetUp();
        // Accounts stay in a keyring held in memory, so the keyring test writes nothing outside
        // the process.
        SetSecretStoreMemoryOnly(true);
        server_.SetHandler(
            [](const test::TestHttpRequest& request) -> std::optional<test::TestHttpResource> {
                // Anything but a POST to /login gets no answer from the handler.
                if (request.path != "/login" || request.method != "POST")
                    return std::nullopt;
                test::TestHttpResource answer;
                // Only the exact encoded form of this address and "secret" gets the export. Every
                // other body gets an HTML refusal page with the same content type as the export.
                if (request.body == "email=me%40example.org&password=secret&r=%2Fexport")
                    answer.body = kExport;
                else
                    answer.body = "<html>You have entered an incorrect email address or "
                                  "password. Try again.</html>";
                answer.contentType = "text/xml";
                return answer;
            });
    }
    test::TestHttpServer server_;
};

TEST_F(Bloglines, LoginPostsTheFormAndReturnsTheExport) {
    // '@' becomes %40, '&' becomes %26, a space becomes %20 rather than '+', and the r field is
    // the path /export encoded with %2F.
    EXPECT_EQ(BloglinesLoginForm("me@example.org", "p&ss word"),
              "email=me%40example.org&password=p%26ss%20word&r=%2Fexport");
    // Spaces around the address and after the password are passed on purpose. The handler matches
    // only "secret", so both must be trimmed before the form is built.
    const std::string text = FetchBloglinesExport(server_.Url(""), " me@example.org ", "secret ");
    TChannelTree tree;
    ASSERT_TRUE(ReadOpml(tree, text, true));
    EXPECT_EQ(testing::Outline(tree), "0 Subscriptions\n  0 Tech\n    14c Feed A "
                                      "<http://a.example/rss> ttl=120 max=500\n");
    const auto requests = server_.RequestsFor("/login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Bloglines, RefusalAndHttpErrorsAreReported) {
    // A wrong password reaches the refusal page, which must come out as BloglinesLoginRefused and
    // not as an HTTP error.
    EXPECT_THROW(FetchBloglinesExport(server_.Url(""), "me@example.org", "wrong"),
                 BloglinesLoginRefused);
    // With an empty handler, /login is not answered at all, and the client must report that as a
    // THttpError carrying 404.
    server_.SetHandler({});
    try {
        FetchBloglinesExport(server_.Url(""), "me@example.org", "x");
        FAIL() << "no error for a missing login page";
    } catch (const THttpError& error) {
        EXPECT_EQ(error.ResponseCode(), 404);
    }
    // Nothing listens on this port, so a connection failure must also arrive as THttpError.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort());
    EXPECT_THROW(FetchBloglinesExport(closed, "a", "b"), THttpError);
}

TEST_F(Bloglines, HostComesFromTheSettingsFile) {
    EXPECT_EQ(BloglinesHost(Folder()), kDefaultBloglinesHost);
    // The stored host ends in a slash and a space, and the expected value shows both stripped.
    std::ofstream(Folder() + "Tidewire.ini") << "[Bloglines]\nHost=http://127.0.0.1:9/ \n";
    EXPECT_EQ(BloglinesHost(Folder()), "http://127.0.0.1:9");
}

TEST_F(Bloglines, AccountIsKeptInTheKeyringOrForgotten) {
    // Nothing is saved yet in the fresh folder, so the account comes back empty.
    EXPECT_EQ(LoadBloglinesAccount(Folder()).Account, "");
    SaveBloglinesAccount(Folder(), {"me@example.org", "secret"}, true);
    const TBloglinesAccount kept = LoadBloglinesAccount(Folder());
    EXPECT_EQ(kept.Account, "me@example.org");
    EXPECT_EQ(kept.Password, "secret");
    // Another home folder keeps its own account.
    EXPECT_EQ(LoadBloglinesAccount(Folder() + "other/").Account, "");
    // Saving with false forgets the account: both address and password come back empty.
    SaveBloglinesAccount(Folder(), {"me@example.org", "secret"}, false);
    EXPECT_EQ(LoadBloglinesAccount(Folder()).Account, "");
    EXPECT_EQ(LoadBloglinesAccount(Folder()).Password, "");
}

} // namespace
} // namespace tw
