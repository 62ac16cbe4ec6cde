// Offline copies against a local server: items saved in their channel's folder under names
// that hostile titles cannot turn into other paths, colliding titles kept apart, failures
// skipped, and the copy found again for the reading pane.
#include "app/text_helpers.h"
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "platform/paths.h"
#include "sharing/offline_download.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace tw {
namespace {

class OfflineDownload : public ::testing::Test {
protected:
    // Makes a fresh, uniquely named temporary home for each test; mkdtemp fills in the X's and the
    // test aborts if it fails.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-offline-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Paths below are built by appending, so home_ ends with a slash.
        home_ = pattern + "/";
    }
    void TearDown() override {
        // Removal errors are ignored so that cleanup never fails a test.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // Lists regular files below folder as paths relative to it, so whole layouts can be compared
    // as sets.
    std::set<std::string> FilesBelow(const std::string& folder) const {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(std::filesystem::relative(entry.path(), folder).string());
        return files;
    }

    std::string home_;
    test::TestHttpServer server_;
};

TEST_F(OfflineDownload, HostileTitlesStayInsideTheChannelFolder) {
    server_.ServeText("/a", "<html>page a</html>", "text/html");
    server_.ServeText("/b", "<html>page b</html>", "text/html");
    server_.ServeText("/c", "<html>page c</html>", "text/html");
    server_.ServeText("/d", "\xff\xfe raw bytes", "application/octet-stream");
    server_.ServeText("/e", "<html>page e</html>", "text/html");

    // The folder of a channel in a group, both with hostile titles.
    TChannelTree tree;
    // Adds a tree node whose stored title and caption are the same text.
    auto make = [&](TTreeNode* parent, const std::string& title) {
        auto info = std::make_unique<TNodeInfo>();
        info->Title = title;
        return tree.AddChild(parent, std::move(info), title, 1);
    };
    // A group titled "../../etc" holding a channel titled "News/Daily" with a trailing line break.
    TTreeNode* channel = make(make(nullptr, "../../etc"), "News/Daily\n");
    const std::string folder = NodeDownloadFolder(home_, channel);
    // Each title becomes a single path component below DownLoad, with slashes and the line break
    // turned into underscores.
    EXPECT_EQ(folder, home_ + "DownLoad/_._.._etc/News_Daily/");

    const std::vector<TOfflineItem> items = {
        {"What? Now: \"quotes\" <b>", server_.Url("/a")},
        {"../../../escape", server_.Url("/b")},
        {".hidden\x01\x1b[2J", server_.Url("/c")},
        {"", server_.Url("/d")},
        {std::string(400, 'x'), server_.Url("/e")},
        {"no link", ""},
        {"gone", server_.Url("/missing")},
    };
    // One result per item in order, including items that fail.
    const auto results = DownloadOfflinePages(items, folder);
    ASSERT_EQ(results.size(), items.size());

    // Five of the seven items give files. The 400-character title is cut to kMaxPathComponentBytes
    // before ".html" is added, and the empty title becomes "_.html".
    const std::set<std::string> expected = {"What Now quotes b.html", "_.....escape.html",
                                            "_hidden__[2J.html", "_.html",
                                            std::string(kMaxPathComponentBytes, 'x') + ".html"};
    EXPECT_EQ(FilesBelow(home_ + "DownLoad/"), [&] {
        std::set<std::string> full;
        for (const std::string& name : expected)
            full.insert("_._.._etc/News_Daily/" + name);
        return full;
    }());
    EXPECT_EQ(ReadWholeFile(results[0].file).value_or(""), "<html>page a</html>");
    // The bytes are kept exactly as sent.
    EXPECT_EQ(ReadWholeFile(results[3].file).value_or(""), "\xff\xfe raw bytes");
    // An item with no link is skipped with the error "no link"; a missing page reports its 404
    // status.
    EXPECT_TRUE(results[5].file.empty());
    EXPECT_EQ(results[5].error, "no link");
    EXPECT_TRUE(results[6].file.empty());
    EXPECT_NE(results[6].error.find("404"), std::string::npos) << results[6].error;
    // For each saved item, OfflinePagePath computes the same path again from title and link, and
    // that path starts with the channel folder.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(OfflinePagePath(folder, items[i].title, items[i].link), results[i].file);
        EXPECT_EQ(results[i].file.rfind(folder, 0), 0u) << results[i].file;
    }
}

TEST_F(OfflineDownload, CollidingTitlesDoNotOverwriteEachOther) {
    server_.ServeText("/one", "first", "text/html");
    server_.ServeText("/two", "second", "text/html");
    server_.ServeText("/three", "third", "text/html");
    const std::string folder = home_ + "DownLoad/Feed/";
    // "A:B" and "AB" clean to the same name; the same link twice is one page.
    const std::vector<TOfflineItem> items = {{"A:B", server_.Url("/one")},
                                             {"AB", server_.Url("/two")},
                                             {"A?B", server_.Url("/three")},
                                             {"A|B", server_.Url("/one")}};
    // Four items, but the fourth repeats the first one's link, so only three files appear and the
    // fourth gets no file.
    auto results = DownloadOfflinePages(items, folder);
    EXPECT_EQ(FilesBelow(folder).size(), 3u);
    // Files are looked up by title and link, so the two titles that clean to the same name still
    // find their own pages.
    EXPECT_EQ(ReadWholeFile(OfflinePagePath(folder, "A:B", items[0].link)).value_or(""), "first");
    EXPECT_EQ(ReadWholeFile(OfflinePagePath(folder, "AB", items[1].link)).value_or(""), "second");
    EXPECT_EQ(ReadWholeFile(OfflinePagePath(folder, "A?B", items[2].link)).value_or(""), "third");
    EXPECT_TRUE(results[3].file.empty());

    // A second run replaces each item's own copy and nothing else.
    server_.ServeText("/one", "first, updated", "text/html");
    // The same items are downloaded again after /one changes: the file count stays 3 and only the
    // first copy gets new content.
    results = DownloadOfflinePages(items, folder);
    EXPECT_EQ(FilesBelow(folder).size(), 3u);
    EXPECT_EQ(ReadWholeFile(results[0].file).value_or(""), "first, updated");
    EXPECT_EQ(ReadWholeFile(results[1].file).value_or(""), "second");
}

TEST_F(OfflineDownload, ItemsComeFromTheStoreInOrderAndAFolderThatCannotBeMadeFails) {
    {
        TDataModule dm(home_);
        dm.DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                        "values(5,0,'Feed','http://x/',14)");
        // News rows are inserted out of id order, with one row in another channel and a stored
        // title in encoded form.
        dm.DB().SQLExec("insert into News(New_id,Channel_id,title,link) values(2,5,?,?)",
                        {std::string("Second 50#1$;"), std::string("http://x/2")});
        dm.DB().SQLExec("insert into News(New_id,Channel_id,title,link) values(1,5,?,?)",
                        {std::string("First"), std::string("http://x/1")});
        dm.DB().SQLExec("insert into News(New_id,Channel_id,title,link) values(3,6,?,?)",
                        {std::string("Other"), std::string("http://x/3")});
        // Only channel 5's items come back, in New_id order, with the title decoded ("Second 50%")
        // and the link unchanged.
        const auto items = ReadOfflineItems(dm.DB(), 5);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].title, "First");
        EXPECT_EQ(items[1].title, "Second 50%");
        EXPECT_EQ(items[1].link, "http://x/2");
    }
    // A file where the folder should be.
    ASSERT_TRUE(ForceDirectories(home_ + "DownLoad/"));
    // A regular file stands where the download folder must be created, so DownloadOfflinePages
    // throws Error instead of returning results.
    WriteFileAtomically(home_ + "DownLoad/Blocked", "x");
    EXPECT_THROW(DownloadOfflinePages({{"t", server_.Url("/a")}}, home_ + "DownLoad/Blocked/"),
                 Error);
}

TEST_F(OfflineDownload, StopEndsAHangingDownloadPromptly) {
    test::TestHttpResource slow;
    slow.body = std::string(4000, 'x');
    // The server sends this body but holds the response open, so every download of /slow hangs
    // until released.
    slow.hang = true;
    server_.Serve("/slow", slow);
    TOfflineDownloadOptions options;
    std::vector<TOfflineItem> items;
    for (int i = 0; i < 8; ++i)
        items.push_back({"item " + std::to_string(i), server_.Url("/slow")});
    // After 300 ms another thread sets the options' stop flag while the downloads hang.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        options.stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto results = DownloadOfflinePages(items, home_ + "DownLoad/Slow/", options);
    const auto took = std::chrono::steady_clock::now() - started;
    // The stopper thread is joined before the hanging responses are released, and only then are
    // the checks made.
    stopper.join();
    server_.ReleaseHanging();
    // The stop must end the run well before the 5-second limit, and no stopped item may leave a
    // file.
    EXPECT_LT(took, std::chrono::seconds(5));
    for (const TOfflineResult& result : results)
        EXPECT_TRUE(result.file.empty());
    // At most four of the eight ever reached the server.
    EXPECT_LE(server_.RequestsFor("/slow").size(), 4u);
}

} // namespace
} // namespace tw
