// LoadOutlineDocument and LoadOutlineText from a file and from an address, and documents
// that try to pull in external entities.
#include "feeds/outline_document.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "test_http_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tw {
namespace {

const std::string kOutline = "<?xml version=\"1.0\"?><opml version=\"1.0\"><body>"
                             "<outline text=\"Group\">"
                             "<outline title=\"A\" xmlUrl=\"http://a.example.org/rss\"/>"
                             "<outline text=\"B\" xmlUrl=\"http://b.example.org/rss\"/>"
                             "</outline></body></opml>";

class OutlineDocument : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tw-outline-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        ForceDirectories(folder_.string());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = folder_.string() + "/" + name;
        WriteFileAtomically(path, content);
        return path;
    }

    std::filesystem::path folder_;
    test::TestHttpServer server_;
};

size_t CountOutlines(const pugi::xml_document& document) {
    return document.select_nodes("//outline").size();
}

TEST_F(OutlineDocument, LoadsFromAFileOrAnAddress) {
    const std::string path = Write("subs.opml", kOutline);
    const auto fromFile = LoadOutlineDocument(path, false);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(CountOutlines(*fromFile), 3u);

    server_.ServeFile("/subs.opml", path);
    const auto fromAddress = LoadOutlineDocument(server_.Url("/subs.opml"), false);
    ASSERT_NE(fromAddress, nullptr);
    EXPECT_EQ(CountOutlines(*fromAddress), 3u);

    // A feed arrives as RSS 2.0, whatever its dialect.
    server_.ServeText("/feed", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title>"
                               "<entry><title>E</title></entry></feed>");
    const auto feed = LoadOutlineDocument(server_.Url("/feed"), false);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->select_nodes("/rss/channel/item").size(), 1u);
}

TEST_F(OutlineDocument, FailuresGiveNoDocument) {
    EXPECT_EQ(LoadOutlineDocument(folder_.string() + "/missing.opml", false), nullptr);
    EXPECT_EQ(LoadOutlineDocument(Write("broken.opml", "<opml><body>"), false), nullptr);
    EXPECT_EQ(LoadOutlineDocument(server_.Url("/missing.opml"), false), nullptr);
    server_.ServeText("/broken.opml", "<opml><body><outline></body>");
    EXPECT_EQ(LoadOutlineDocument(server_.Url("/broken.opml"), false), nullptr);
}

TEST_F(OutlineDocument, TextComesAsWrittenOrWithTheReason) {
    const std::string path = Write("subs.opml", kOutline);
    server_.ServeFile("/subs.opml", path);
    for (const std::string& source : {path, "FILE://" + path, server_.Url("/subs.opml")}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(LoadOutlineText(source), kOutline);
    }
    const std::string missing = folder_.string() + "/missing.opml";
    try {
        LoadOutlineText(missing);
        ADD_FAILURE() << "a missing file gave text";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Can't read the file " + missing);
    }
    EXPECT_THROW(LoadOutlineText(server_.Url("/missing.opml")), Error);
}

TEST_F(OutlineDocument, ExternalEntitiesAreNeverExpanded) {
    const std::string secret = Write("secret.txt", "TOP-SECRET-CONTENT");
    const std::string hostile = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE opml [<!ENTITY leak SYSTEM \"file://" +
                                secret +
                                "\">]>\n"
                                "<opml version=\"1.0\"><body>"
                                "<outline text=\"&leak;\" xmlUrl=\"http://a.example.org/rss\"/>"
                                "</body></opml>";
    const std::string path = Write("hostile.opml", hostile);
    server_.ServeFile("/hostile.opml", path);
    for (const std::string& source : {path, server_.Url("/hostile.opml")}) {
        SCOPED_TRACE(source);
        const auto document = LoadOutlineDocument(source, false);
        ASSERT_NE(document, nullptr);
        const std::string text =
            document->select_node("//outline").node().attribute("text").as_string();
        EXPECT_EQ(text.find("TOP-SECRET"), std::string::npos);
        EXPECT_EQ(text, "&leak;");
    }
}

} // namespace
} // namespace tw
