// The download queue against a local server: resuming a transfer the server broke off (with
// and without range support), the free-space refusal, the queue across a new manager, the
// limit of two at a time, pause and cancel, and the finished file's path.
#include "../store/store_test_support.h"
#include "enclosures/download_manager.h"
#include "enclosures/download_store.h"
#include "enclosures/enclosure_fetch.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace tw {
namespace {

using test::TestHttpRequest;
using test::TestHttpResource;
using test::TestHttpServer;

// Builds bytes from the letters a to z. Byte i is 'a' plus (i*7 + i/251) mod 26, so bytes 0, 1 and
// 4 are 'a', 'h' and 'c'. The i/251 term shifts the pattern every 251 bytes, so a byte range
// placed at the wrong offset compares unequal.
std::string Payload(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Serves `body` at `path`, honouring "Range: bytes=N-" when `ranges`.
std::optional<TestHttpResource> RangeAnswer(const TestHttpRequest& request, const std::string& body,
                                            bool ranges) {
    TestHttpResource resource;
    resource.contentType = "audio/mpeg";
    const std::string range = request.Header("Range");
    if (ranges && range.rfind("bytes=", 0) == 0) {
        const size_t from = std::stoul(range.substr(6));
        if (from >= body.size()) {
            resource.status = 416;
            resource.headers = {{"Content-Range", "bytes */" + std::to_string(body.size())}};
            return resource;
        }
        resource.status = 206;
        resource.body = body.substr(from);
        resource.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size())}};
        return resource;
    }
    // Without a usable Range header the whole body is sent with the default status. Accept-Ranges
    // is announced only when ranges are on.
    resource.body = body;
    if (ranges)
        resource.headers = {{"Accept-Ranges", "bytes"}};
    return resource;
}

// Calls FetchEnclosure directly, without a manager. By default it passes an empty free-space
// check.
TEnclosureFetchResult Fetch(const std::string& url, const std::string& tempPath,
                            TFreeSpaceCheck freeSpace = {}) {
    TEnclosureFetchRequest request;
    request.url = url;
    request.tempPath = tempPath;
    TEnclosureFetchHooks hooks;
    hooks.freeSpace = std::move(freeSpace);
    return FetchEnclosure(request, hooks);
}

// Polls until `done` holds; bounded.
template <typename Check> bool WaitFor(Check done, int timeoutMs = 10000) {
    // Polls every 20 ms and makes one last check after the time is up, so a condition met during
    // the final sleep still counts.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class DownloadManagerTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        target_ = Folder() + "files";
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }
    TDownloadRequest Request(const std::string& url, std::int64_t length = -1) {
        TDownloadRequest request;
        request.url = url;
        request.mediaType = "audio/mpeg";
        request.length = length;
        request.folder = target_;
        return request;
    }
    TDownloadManagerOptions Options() {
        TDownloadManagerOptions options;
        // Reports 1 << 40 bytes free, so the free-space check refuses nothing unless a test
        // replaces it.
        options.freeSpace = [](const std::string&) {
            return std::optional<std::uint64_t>(1ull << 40);
        };
        return options;
    }

    std::unique_ptr<TDataModule> dm_;
    std::string target_;
};

TEST_F(DownloadManagerTest, ABrokenTransferResumesWithARangeOrStartsOver) {
    const std::string body = Payload(300000);
    // The first answer breaks off after 150000 bytes. The second request always asks for
    // "bytes=150000-". A server with ranges answers it with the rest. A server without ranges
    // ignores it and sends the whole body again, so the file starts over, yet both rounds must end
    // with the same bytes.
    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "server with ranges" : "server without ranges");
        TestHttpServer server;
        int answered = 0;
        server.SetHandler([&](const TestHttpRequest& request) -> std::optional<TestHttpResource> {
            auto resource = RangeAnswer(request, body, ranges);
            if (answered++ == 0) {
                resource->dropAfterBytes = body.size() / 2; // the first answer breaks off
                resource->headers.push_back(
                    {"Content-Disposition", "attachment; filename=\"../Episode 1.mp3\""});
            }
            return resource;
        });
        const std::string url = server.Url(ranges ? "/get?e=1" : "/plain?e=1");
        // A file of the final name already exists: the download gets " (2)".
        std::filesystem::create_directories(target_);
        std::ofstream(target_ + "/Episode 1.mp3") << "older";

        TDownloadManager manager(DB(), Options());
        manager.Start();
        const std::int64_t id = manager.Enqueue(Request(url));
        ASSERT_TRUE(manager.WaitIdle(20000));
        const TDownloadInfo info = *manager.Find(id);
        ASSERT_EQ(info.row.State, TDownloadState::Done) << info.row.Error;
        EXPECT_EQ(info.row.FinalPath, target_ + "/Episode 1 (2).mp3");
        EXPECT_EQ(ReadFile(info.row.FinalPath), body);
        EXPECT_FALSE(std::filesystem::exists(info.row.FinalPath + ".part"));
        EXPECT_EQ(ReadFile(target_ + "/Episode 1.mp3"), "older");

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].HasHeader("Range"));
        const std::string half = std::to_string(body.size() / 2);
        EXPECT_EQ(requests[1].Header("Range"), "bytes=" + half + "-");

        // The finished file is found by its address until it is removed.
        EXPECT_EQ(CompletedDownloadPath(DB(), url), info.row.FinalPath);
        // Asking again for the same address returns the finished download.
        EXPECT_EQ(manager.Enqueue(Request(url)), id);
        EXPECT_EQ(server.Requests().size(), 2u);
        std::filesystem::remove(info.row.FinalPath);
        EXPECT_EQ(CompletedDownloadPath(DB(), url), std::nullopt);
        // Removing the folder lets the next round find only the freshly written "Episode 1.mp3".
        std::filesystem::remove_all(target_);
    }
}

TEST_F(DownloadManagerTest, NotEnoughFreeSpaceIsRefusedBeforeAnyByteIsWritten) {
    TestHttpServer server;
    const std::string body = Payload(50000);
    server.SetHandler(
        [&](const TestHttpRequest& request) { return RangeAnswer(request, body, true); });
    TDownloadManagerOptions options = Options();
    // Reports 1 MiB free, far below the 4 GiB length the feed gives for the first request.
    options.freeSpace = [](const std::string&) { return std::optional<std::uint64_t>(1 << 20); };
    TDownloadManager manager(DB(), options);
    manager.Start();

    // The feed told the length: refused without asking the server.
    const std::int64_t known = manager.Enqueue(Request(server.Url("/big.mp3"), 4ll << 30));
    // The length comes with the answer: refused before the body is written.
    const std::int64_t told = manager.Enqueue(Request(server.Url("/told.mp3")));
    ASSERT_TRUE(manager.WaitIdle(10000));
    for (const std::int64_t id : {known, told}) {
        const TDownloadInfo info = *manager.Find(id);
        EXPECT_EQ(info.row.State, TDownloadState::Failed);
        EXPECT_NE(info.row.Error.find("free space"), std::string::npos) << info.row.Error;
        // Both refused downloads leave an empty temp file, so no byte of a body was written.
        EXPECT_EQ(std::filesystem::file_size(info.row.TempPath), 0u);
    }
    EXPECT_TRUE(server.RequestsFor("/big.mp3").empty());
    EXPECT_EQ(server.RequestsFor("/told.mp3").size(), 1u);

    // The body is exactly what fits (with the margin): 16 MiB + 50000 free is enough.
    EXPECT_EQ(Fetch(server.Url("/told.mp3"), Folder() + "fits",
                    [&](const std::string&) {
                        // The space reported is exactly the margin plus the 50000-byte body, and
                        // the fetch still succeeds, so the needed space equals that sum.
                        return std::optional<std::uint64_t>(kFreeSpaceMargin + body.size());
                    })
                  .outcome,
              TFetchOutcome::Done);
}

TEST_F(DownloadManagerTest, AnAnswerOf416ForACompleteFileFinishesIt) {
    TestHttpServer server;
    const std::string body = Payload(1000);
    server.SetHandler(
        [&](const TestHttpRequest& request) { return RangeAnswer(request, body, true); });
    std::ofstream(Folder() + "whole.part", std::ios::binary) << body;
    const TEnclosureFetchResult complete = Fetch(server.Url("/f"), Folder() + "whole.part");
    EXPECT_EQ(complete.outcome, TFetchOutcome::Done);
    EXPECT_EQ(complete.total, 1000);
    // A partial file longer than the server's file cannot be trusted: it starts over.
    std::ofstream(Folder() + "long.part", std::ios::binary) << body << "garbage";
    const TEnclosureFetchResult redone = Fetch(server.Url("/f"), Folder() + "long.part");
    EXPECT_EQ(redone.outcome, TFetchOutcome::Done);
    EXPECT_EQ(ReadFile(Folder() + "long.part"), body);
    // An error answer never lands in the file.
    std::ofstream(Folder() + "kept.part", std::ios::binary) << "abc";
    server.SetHandler([](const TestHttpRequest&) {
        TestHttpResource missing;
        missing.status = 404;
        missing.body = "<html>not here</html>";
        return std::optional<TestHttpResource>(missing);
    });
    const TEnclosureFetchResult missing = Fetch(server.Url("/missing"), Folder() + "kept.part");
    EXPECT_EQ(missing.outcome, TFetchOutcome::Failed);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(ReadFile(Folder() + "kept.part"), "abc");
}

TEST_F(DownloadManagerTest, TheQueueOutlivesTheManagerAndRunsTwoAtATime) {
    TestHttpServer server;
    const std::string body = Payload(200000);
    std::atomic<bool> hang{true};
    // Requests without a Range header hang, and ranged requests are served in full. So only the
    // first transfers stall, and resumed ones finish once hang is cleared.
    server.SetHandler([&](const TestHttpRequest& request) {
        auto resource = RangeAnswer(request, body, true);
        resource->hang = hang.load() && !request.HasHeader("Range");
        return resource;
    });
    std::vector<std::int64_t> ids;
    {
        TDownloadManager manager(DB(), Options());
        manager.Start();
        for (const char* path : {"/1.mp3", "/2.mp3", "/3.mp3"})
            ids.push_back(manager.Enqueue(Request(server.Url(path))));
        // Two transfers start and hang half-way; the third waits its turn.
        ASSERT_TRUE(WaitFor([&] {
            return manager.Find(ids[0])->row.BytesDone >= 100000 &&
                   manager.Find(ids[1])->row.BytesDone >= 100000;
        }));
        // The extra 200 ms gives a third transfer time to start if the limit of two were not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(manager.RunningCount(), 2);
        EXPECT_EQ(manager.Find(ids[2])->row.State, TDownloadState::Queued);
        EXPECT_TRUE(server.RequestsFor("/3.mp3").empty());
        // The manager goes away mid-transfer (a stop; a crash leaves the rows "running").
    }
    // Once the manager is destroyed, all three rows, including the two that were mid-transfer, are
    // stored as queued.
    for (const std::int64_t id : ids)
        EXPECT_EQ(LoadDownload(DB(), id)->State, TDownloadState::Queued);
    const std::string partial = LoadDownload(DB(), ids[0])->TempPath;
    EXPECT_EQ(std::filesystem::file_size(partial), 100000u);
    // The first row's state is rewritten by raw SQL before the new manager starts. It must still
    // resume from its 100000-byte partial file.
    DB().SQLExec("update enclosure_download set state=1 where id=?", {ids[0]});

    hang = false;
    TDownloadManager manager(DB(), Options());
    manager.Start();
    ASSERT_TRUE(manager.WaitIdle(20000));
    for (const std::int64_t id : ids) {
        const TDownloadInfo info = *manager.Find(id);
        ASSERT_EQ(info.row.State, TDownloadState::Done) << info.row.Error;
        EXPECT_EQ(ReadFile(info.row.FinalPath), body);
    }
    const auto resumed = server.RequestsFor("/1.mp3");
    ASSERT_EQ(resumed.size(), 2u);
    // The first request for /1.mp3 hung, and the resumed one continues from the bytes on disk.
    EXPECT_EQ(resumed[1].Header("Range"), "bytes=100000-");
}

TEST_F(DownloadManagerTest, PauseKeepsThePartialFileAndCancelRemovesIt) {
    TestHttpServer server;
    const std::string body = Payload(100000);
    std::atomic<int> answered{0};
    server.SetHandler([&](const TestHttpRequest& request) {
        auto resource = RangeAnswer(request, body, true);
        // Only the first answer hangs. The retry below gets the second answer, which completes.
        resource->hang = answered++ == 0;
        return resource;
    });
    TDownloadManager manager(DB(), Options());
    std::atomic<int> changes{0};
    manager.SetObserver([&](const TDownloadInfo&) { ++changes; });
    manager.Start();
    const std::int64_t id = manager.Enqueue(Request(server.Url("/p.mp3")));
    ASSERT_TRUE(WaitFor([&] { return manager.Find(id)->row.BytesDone >= 50000; }));
    manager.Pause(id);
    ASSERT_TRUE(WaitFor([&] { return manager.Find(id)->row.State == TDownloadState::Paused; }));
    const std::string partial = manager.Find(id)->row.TempPath;
    EXPECT_EQ(std::filesystem::file_size(partial), 50000u);
    EXPECT_EQ(LoadDownload(DB(), id)->State, TDownloadState::Paused);
    EXPECT_GT(changes.load(), 0);

    manager.Cancel(id);
    // Cancel takes effect before it returns: the state is Cancelled and the partial file is
    // already gone, with no waiting.
    EXPECT_EQ(manager.Find(id)->row.State, TDownloadState::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(partial));

    // Retry after a cancel starts from nothing and finishes.
    manager.Retry(id);
    ASSERT_TRUE(manager.WaitIdle(10000));
    EXPECT_EQ(manager.Find(id)->row.State, TDownloadState::Done);
    EXPECT_EQ(ReadFile(manager.Find(id)->row.FinalPath), body);
}

} // namespace
} // namespace tw
