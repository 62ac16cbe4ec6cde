// The update engine end to end: channels in a store, the tree loaded from it, the engine
// with its workers and SQL worker, and feeds served by a local HTTP server on 127.0.0.1.
#include "app/dispatcher.h"
#include "browse/channel_tree_store.h"
#include "browse/tree_update_host.h"
#include "cli_runner.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "test_http_server.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using test::TestHttpResource;
using test::TestHttpServer;

struct Item {
    std::string title;
    std::string link;
    int day = 1; // publication day in January 2024
};

std::vector<Item> Items(int first, int count, int day = 1) {
    std::vector<Item> items;
    for (int i = first; i < first + count; ++i)
        items.push_back({"Item " + std::to_string(i),
                         "http://example.com/item/" + std::to_string(i), day + i % 20});
    return items;
}

std::string Rss(const std::string& title, const std::vector<Item>& items) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
                       "<title>" +
                       title +
                       "</title><link>http://example.com/</link>"
                       "<description>test feed</description>\n";
    for (const Item& item : items) {
        char date[64];
        std::snprintf(date, sizeof date, "Mon, %02d Jan 2024 10:%02d:00 GMT", 1 + item.day % 28,
                      item.day % 60);
        text += "<item><title>" + item.title + "</title><link>" + item.link + "</link><pubDate>" +
                date + "</pubDate><description>About " + item.title + "</description></item>\n";
    }
    return text + "</channel></rss>\n";
}

// The UI loop of the tests. With `hold` set, calls the engine asks to run later wait until
// Release: whatever the workers hand over meanwhile gathers for one run.
class PacedLoop : public LoopDispatcher {
public:
    void postAfter(int delayMs, std::function<void()> fn) override {
        {
            std::lock_guard guard(lock_);
            if (hold) {
                delays.push_back(delayMs);
                held_.push_back(std::move(fn));
                return;
            }
        }
        post(std::move(fn));
    }
    void Release() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard guard(lock_);
            hold = false;
            calls.swap(held_);
        }
        for (auto& call : calls)
            post(std::move(call));
    }
    std::size_t Held() {
        std::lock_guard guard(lock_);
        return held_.size();
    }

    bool hold = false; // under lock_ once workers run
    std::vector<int> delays;

private:
    std::mutex lock_;
    std::vector<std::function<void()>> held_;
};

class UpdateEngineE2E : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-upd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_.HomeFolder = pattern + "/";
        settings_.UseCountsCache = false;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
    }
    void TearDown() override {
        engine_.reset();
        host_.reset();
        fetchState_.reset();
        tree_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }

    void Group(std::int64_t id, const std::string& title, TNodeKind kind = TNodeKind::Group,
               const std::string& link = "") {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,0,?,?,?,?)",
                     {id, title, link, StoredNumber(kind), static_cast<int>(id)});
    }
    void Channel(std::int64_t id, std::int64_t group, const std::string& title,
                 const std::string& link, int maxNews = 500) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,14,?,1,60,?,0,0)",
                     {id, group, title, link, static_cast<int>(id), maxNews});
    }
    int NewsCount(std::int64_t channel, const std::string& extra = "") {
        return static_cast<int>(DB().SQLValueInt(
            "select count(*) from News where Channel_id=?" + extra, {channel}, -1));
    }

    // Loads the tree and makes the engine, as the window does at start.
    void Start(TUpdateSettings settings = {}) {
        tree_ = std::make_unique<TChannelTree>();
        LoadChannelTree(*tree_, *dm_, settings_, {.withCounts = true});
        host_ = std::make_unique<TTreeUpdateHost>(*tree_, *dm_, settings_);
        host_->onChannelProcessed = [this](const TChannelEntry& entry, const std::string& failure) {
            std::lock_guard guard(lock_);
            processed_.push_back(entry.Title);
            if (!failure.empty())
                failures_.push_back(entry.Title);
        };
        host_->onStatusText = [this](const std::string& text) { statusTexts_.push_back(text); };
        fetchState_ = std::make_unique<TFetchStateStore>(FetchStateFileName(settings_.HomeFolder));
        engine_ = std::make_unique<TUpdateEngine>(*dm_, *host_, loop_, LoopPump(loop_),
                                                  fetchState_.get());
        engine_->SetSettings(settings);
        engine_->SetIdleHandler([this] {
            ++idleReports_;
            if (onIdle_)
                onIdle_();
        });
    }
    // Runs the UI loop until the engine reports idle (bounded).
    void Drain() {
        if (!engine_->Busy())
            return;
        const int before = idleReports_;
        ASSERT_TRUE(loop_.processUntil([&] { return idleReports_ > before; }, 30000));
        EXPECT_FALSE(engine_->Busy());
    }
    void UpdateAll(int flag = kUpdateNow) {
        EnqueueUpdate(*engine_, nullptr, flag);
        Drain();
    }
    TTreeNode* NodeOf(std::int64_t id, bool channel = true) {
        return FindNodeByID(*tree_, id, channel);
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    PacedLoop loop_;
    std::unique_ptr<TChannelTree> tree_;
    std::unique_ptr<TTreeUpdateHost> host_;
    std::unique_ptr<TFetchStateStore> fetchState_;
    std::unique_ptr<TUpdateEngine> engine_;
    TestHttpServer server_;
    std::mutex lock_;
    std::vector<std::string> processed_;
    std::vector<std::string> failures_;
    std::vector<std::string> statusTexts_;
    int idleReports_ = 0;
    std::function<void()> onIdle_;
};

TEST_F(UpdateEngineE2E, FirstUpdateStoresSecondStoresNothingAChangeAddsOnlyNewItems) {
    TestHttpResource a;
    a.body = Rss("A", Items(1, 3));
    a.etag = "\"a1\"";
    server_.Serve("/a.xml", a);
    server_.ServeText("/b.xml", Rss("B", Items(10, 2)));
    Group(101, "News");
    Channel(1, 101, "A", server_.Url("/a.xml"));
    Channel(2, 101, "B", server_.Url("/b.xml"));
    Start();

    UpdateAll();
    EXPECT_EQ(NewsCount(1), 3);
    EXPECT_EQ(NewsCount(2), 2);
    TTreeNode* nodeA = NodeOf(1);
    TTreeNode* group = NodeOf(101, false);
    EXPECT_EQ(nodeA->Text(), "A(3/3)");
    EXPECT_EQ(NodeOf(2)->Text(), "B(2/2)");
    EXPECT_EQ(group->Text(), "News(5)");
    EXPECT_EQ(nodeA->ImageIndex(), kChannelImage);
    EXPECT_EQ(group->Data()->NewCount, 0);
    EXPECT_GT(nodeA->Data()->DownTime, 0);
    EXPECT_GT(DB().SQLValueInt("select content from Channel where Channel_id=1", {}, 0), 0);
    EXPECT_GT(DB().SQLValueInt("select downtime from Channel where Channel_id=2", {}, 0), 0);
    EXPECT_TRUE(engine_->WorkingSet().Empty());

    // Unchanged: A answers 304 to its validators, B has the same length as before. Only the
    // time of the download is recorded, in the store and in the tree.
    auto storedTime = [&](std::int64_t id) {
        return std::stod(
            DB().SQLValue("select downtime from Channel where Channel_id=?", {id}, "0"));
    };
    const double firstTimeB = storedTime(2);
    const double treeTimeB = NodeOf(2)->Data()->DownTime;
    DB().SQLExec("update Channel set downtime=1 where Channel_id in (1,2)");
    UpdateAll();
    EXPECT_EQ(NewsCount(1), 3);
    EXPECT_EQ(NewsCount(2), 2);
    EXPECT_EQ(group->Text(), "News(5)");
    EXPECT_GE(storedTime(1), firstTimeB);
    EXPECT_GE(storedTime(2), firstTimeB);
    EXPECT_GT(NodeOf(2)->Data()->DownTime, treeTimeB);
    EXPECT_GT(DB().SQLValueInt("select content from Channel where Channel_id=2", {}, 0), 0);
    const auto requestsA = server_.RequestsFor("/a.xml");
    ASSERT_EQ(requestsA.size(), 2u);
    EXPECT_EQ(requestsA[1].Header("If-None-Match"), "\"a1\"");

    // Two new items and the old ones again: only the new ones are stored.
    a.body = Rss("A", Items(1, 5));
    a.etag = "\"a2\"";
    server_.Serve("/a.xml", a);
    UpdateAll();
    EXPECT_EQ(NewsCount(1), 5);
    EXPECT_EQ(nodeA->Text(), "A(5/5)");
    EXPECT_EQ(group->Text(), "News(7)");
}

TEST_F(UpdateEngineE2E, ATextAsLongAsTheLastIsReadWhenTheServersValidatorsChanged) {
    // Each feed's next text has exactly the length of its last one: "Item 1" leaves, the
    // equally long "Item 4" arrives. A server whose ETag or Last-Modified changed says the
    // text is another one, so the new item is stored; without validators the length alone
    // decides and the feed counts as unchanged.
    ASSERT_EQ(Rss("F", Items(1, 3)).size(), Rss("F", Items(2, 3)).size());
    TestHttpResource byEtag;
    byEtag.body = Rss("F", Items(1, 3));
    byEtag.etag = "\"e1\"";
    TestHttpResource byDate;
    byDate.body = byEtag.body;
    byDate.lastModified = "Mon, 01 Jan 2024 10:00:00 GMT";
    server_.Serve("/etag.xml", byEtag);
    server_.Serve("/date.xml", byDate);
    server_.ServeText("/plain.xml", byEtag.body);
    Channel(1, 0, "ETag", server_.Url("/etag.xml"));
    Channel(2, 0, "Last-Modified", server_.Url("/date.xml"));
    Channel(3, 0, "No validators", server_.Url("/plain.xml"));
    Start();
    UpdateAll();
    for (const std::int64_t id : {1, 2, 3})
        ASSERT_EQ(NewsCount(id), 3) << id;

    byEtag.body = byDate.body = Rss("F", Items(2, 3));
    byEtag.etag = "\"e2\"";
    byDate.lastModified = "Tue, 02 Jan 2024 10:00:00 GMT";
    server_.Serve("/etag.xml", byEtag);
    server_.Serve("/date.xml", byDate);
    server_.ServeText("/plain.xml", byEtag.body);
    UpdateAll();
    EXPECT_EQ(NewsCount(1, " and title='Item 4'"), 1);
    EXPECT_EQ(NewsCount(2, " and title='Item 4'"), 1);
    EXPECT_EQ(NewsCount(3), 3);
    EXPECT_EQ(NodeOf(1)->Text(), "ETag(4/4)");

    // Served again unchanged: "not modified", nothing more is stored.
    UpdateAll();
    EXPECT_EQ(NewsCount(1), 4);
    EXPECT_EQ(NewsCount(2), 4);
    EXPECT_EQ(server_.RequestsFor("/etag.xml").back().Header("If-None-Match"), "\"e2\"");
}

TEST_F(UpdateEngineE2E, ItemsStoredByTheCommandLineToolAndByTheReaderAreAllKept) {
    // The reader has the store open while tidewire-cli stores items in it; each then stores
    // items of its own channel, and none of them may take an identifier the other used.
    server_.ServeText("/a.xml", Rss("A", Items(1, 3)));
    TestHttpResource missing;
    missing.status = 404;
    server_.Serve("/b.xml", missing);
    Channel(2, 0, "A", server_.Url("/a.xml"));
    Channel(3, 0, "B", server_.Url("/b.xml"));
    Start();
    const test::CliRun cli =
        test::RunProgram(TW_CLI_PROGRAM, {"--home", settings_.HomeFolder, "update"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    ASSERT_EQ(NewsCount(2), 3);

    const std::string feedB = Rss("B", Items(10, 3));
    server_.ServeText("/b.xml", feedB);
    UpdateAll();
    EXPECT_EQ(NewsCount(2), 3);
    EXPECT_EQ(NewsCount(3), 3);
    EXPECT_EQ(DB().SQLValueInt("select count(distinct New_id) from News", {}, -1), 6);
    EXPECT_EQ(DB().SQLValueInt("select content from Channel where Channel_id=3", {}, -1),
              static_cast<std::int64_t>(feedB.size()));
}

TEST_F(UpdateEngineE2E, IdleIsReportedOnceWhenTheLastBatchIsStoredAndShown) {
    server_.ServeText("/a.xml", Rss("A", Items(1, 3)));
    server_.ServeText("/b.xml", Rss("B", Items(10, 4)));
    Channel(1, 0, "A", server_.Url("/a.xml"));
    Channel(2, 0, "B", server_.Url("/b.xml"));
    Start();
    // What the handler sees: everything stored and shown, nothing left.
    std::vector<std::string> seen;
    onIdle_ = [&] {
        seen.push_back(std::to_string(NewsCount(1)) + " " + std::to_string(NewsCount(2)) + " " +
                       NodeOf(1)->Text() + " " + NodeOf(2)->Text() + " " +
                       (engine_->Busy() ? "busy" : "idle"));
    };
    EnqueueUpdate(*engine_, nullptr, kUpdateNow);
    ASSERT_TRUE(loop_.processUntil([&] { return !seen.empty(); }, 30000));
    // Nothing more arrives once idle was reported.
    loop_.processUntil([] { return false; }, 200);
    EXPECT_EQ(seen, (std::vector<std::string>{"3 4 A(3/3) B(4/4) idle"}));
    EXPECT_EQ(idleReports_, 1);

    // A statement alone is work too; an update with nothing to fetch reports nothing.
    engine_->QueueSQL("update Channel set title=? where Channel_id=?", {"Renamed", 1}, true);
    Drain();
    EXPECT_EQ(idleReports_, 2);
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=1", {}, ""), "Renamed");
    engine_->EnqueueUpdate({}, kUpdateNow);
    EXPECT_FALSE(engine_->Busy());
    EXPECT_EQ(idleReports_, 2);
}

TEST_F(UpdateEngineE2E, KnownTitlesAndRepeatedLinksAreNotStoredAgain) {
    const std::string longTitle = std::string(250, 'x') + " it's 100% done and more";
    std::vector<Item> items = {{"Same title", "http://example.com/1"},
                               {"Same title", "http://example.com/2"},
                               {"Other", "http://example.com/2"},
                               {longTitle, "http://example.com/long"},
                               {"Ärger im Büro", "http://example.com/u1"},
                               {"No link A", ""},
                               {"No link B", ""}};
    server_.ServeText("/f.xml", Rss("F", items));
    Channel(1, 0, "F", server_.Url("/f.xml"));
    DB().SQLExec(
        "insert into News(New_id,Channel_id,title,link,mark) values(900001,1,'KNOWN','k','H')");
    Start();
    UpdateAll();
    // Both "Same title" items (different links), not "Other" (its link came before), the
    // long title cut to 255 characters, and both items without a link.
    EXPECT_EQ(NewsCount(1), 7);
    EXPECT_EQ(NewsCount(1, " and title like 'No link%'"), 2);
    EXPECT_EQ(DB().SQLValue("select title from News where link='http://example.com/long'", {}, ""),
              std::string(250, 'x') + " it's");

    // The hidden item and the long title are recognised; a title differing only in letter
    // case, ASCII or not, is not stored either.
    items.push_back({"known", "http://example.com/k2"});
    items.push_back({"ÄRGER IM BÜRO", "http://example.com/u2"});
    items.push_back({"Fresh", "http://example.com/fresh"});
    server_.ServeText("/f.xml", Rss("F", items));
    UpdateAll();
    // "Other" comes now: its link was met only because of an item that is now known.
    EXPECT_EQ(NewsCount(1), 9);
    EXPECT_EQ(NewsCount(1, " and title='Fresh'"), 1);
    EXPECT_EQ(NewsCount(1, " and link='http://example.com/u2'"), 0);
    EXPECT_EQ(NewsCount(1, " and title='known'"), 0);
    EXPECT_EQ(NewsCount(1, " and link='http://example.com/long'"), 1);
}

TEST_F(UpdateEngineE2E, FirstUpdateStoresAtMostMaxNews) {
    server_.ServeText("/f.xml", Rss("F", Items(1, 150)));
    Channel(1, 0, "F", server_.Url("/f.xml"), 100);
    Start();
    UpdateAll();
    EXPECT_EQ(NewsCount(1), 100);
    EXPECT_EQ(NodeOf(1)->Text(), "F(100/100)");
}

class RetentionCase : public UpdateEngineE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(RetentionCase, LabelledItemsStayAndTheOldestOthersGo) {
    const bool autoCleanup = GetParam();
    Channel(1, 0, "F", "");
    // 100 stored items, old dates; five of them labelled.
    for (int i = 1; i <= 100; ++i) {
        const char* mark = i <= 5 ? "R" : "N";
        DB().SQLExec("insert into News(New_id,Channel_id,title,link,mark,ifread,pubtime) "
                     "values(?,1,?,?,?,'Y',?)",
                     {900000 + i, "Old " + std::to_string(i), "http://old/" + std::to_string(i),
                      mark, 40000.0 + i});
    }
    server_.ServeText("/f.xml", Rss("F", Items(1, 20, 1)));
    DB().SQLExec("update Channel set link=?, maxnews=100 where Channel_id=1",
                 {server_.Url("/f.xml")});
    TUpdateSettings settings;
    settings.autoCleanup = autoCleanup;
    Start(settings);
    UpdateAll();

    if (!autoCleanup) {
        EXPECT_EQ(NewsCount(1), 120);
        EXPECT_EQ(NodeOf(1)->Text(), "F(20/120)");
        return;
    }
    EXPECT_EQ(NewsCount(1), 105);
    EXPECT_EQ(NewsCount(1, " and mark='R'"), 5);
    EXPECT_EQ(NewsCount(1, " and title like 'Item %'"), 20);
    // The 15 oldest unlabelled items went.
    EXPECT_EQ(NewsCount(1, " and New_id between 900006 and 900020"), 0);
    EXPECT_EQ(NewsCount(1, " and New_id between 900021 and 900100"), 80);
    EXPECT_EQ(NodeOf(1)->Text(), "F(20/105)");
}

INSTANTIATE_TEST_SUITE_P(AutoCleanup, RetentionCase, ::testing::Bool());

TEST_F(UpdateEngineE2E, FailedDownloadsLeaveTheChannelDue) {
    Channel(1, 0, "Missing", server_.Url("/missing.xml"));
    Channel(2, 0, "Nowhere", "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/f");
    Start();
    UpdateAll();
    EXPECT_EQ(NewsCount(1), 0);
    for (std::int64_t id : {1, 2}) {
        TTreeNode* node = NodeOf(id);
        EXPECT_EQ(node->Data()->DownTime, 0);
        EXPECT_EQ(node->ImageIndex(), kChannelImage);
        TChannelEntry entry = *host_->FindEntry(node->RefText());
        EXPECT_TRUE(IsDue(entry, engine_->Settings(), Now()));
        EXPECT_EQ(DB().SQLValueInt("select downtime from Channel where Channel_id=?", {id}, -1), 0);
    }
    EXPECT_EQ(failures_.size(), 2u);
    // A server that answered says what it answered; one that could not be reached, that.
    EXPECT_NE(std::find(statusTexts_.begin(), statusTexts_.end(), "Missing: HTTP 404 Not Found"),
              statusTexts_.end());
    EXPECT_NE(std::find(statusTexts_.begin(), statusTexts_.end(), "Failed to connect to Nowhere"),
              statusTexts_.end());
    EXPECT_EQ(std::find(statusTexts_.begin(), statusTexts_.end(), "Failed to connect to Missing"),
              statusTexts_.end());
    // Due channels are tried again by an automatic update.
    UpdateAll(kUpdateIfDue);
    EXPECT_EQ(server_.RequestsFor("/missing.xml").size(), 2u);
}

TEST_F(UpdateEngineE2E, FailingChannelsAreMarkedCountedAndClearedBySuccess) {
    TestHttpResource missing;
    missing.status = 404;
    missing.body = "<html><body>Not found</body></html>";
    server_.Serve("/missing.xml", missing);
    server_.ServeText("/page.html", "<!DOCTYPE html><html><body><p>A web page</p></body></html>",
                      "text/html");
    server_.ServeText("/good.xml", Rss("Good", Items(1, 2)));
    Channel(1, 0, "Missing", server_.Url("/missing.xml"));
    Channel(2, 0, "Page", server_.Url("/page.html"));
    Channel(3, 0, "Nowhere", "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/f");
    Channel(4, 0, "Good", server_.Url("/good.xml"));
    Start();
    host_->fetchState = fetchState_.get();
    UpdateAll();
    // Progress counts the run's channels: "Updating n of 4 channels: <title>".
    EXPECT_TRUE(std::any_of(statusTexts_.begin(), statusTexts_.end(), [](const std::string& text) {
        return text.rfind("Updating ", 0) == 0 &&
               text.find(" of 4 channels: ") != std::string::npos;
    }));
    EXPECT_EQ(host_->TakeRunFailures(), 3);
    EXPECT_EQ(host_->TakeRunFailures(), 0);
    auto errorNum = [&](std::int64_t id) {
        return DB().SQLValueInt("select errornum from Channel where Channel_id=?", {id}, -1);
    };
    for (std::int64_t id : {1, 2, 3}) {
        const TNodeInfo& info = *NodeOf(id)->Data();
        EXPECT_EQ(info.ErrorCount, 1) << id;
        EXPECT_FALSE(info.LastError.empty()) << id;
        EXPECT_NEAR(info.LastErrorTime, Now(), 1.0 / 24) << id;
        EXPECT_EQ(errorNum(id), 1) << id;
    }
    EXPECT_EQ(NodeOf(2)->Data()->LastError, "The address does not lead to a feed");
    EXPECT_EQ(NodeOf(1)->Data()->LastError, "HTTP 404 Not Found");
    EXPECT_EQ(NodeOf(4)->Data()->ErrorCount, 0);
    EXPECT_EQ(errorNum(4), 0);

    // The count grows with each failure in a row and survives a restart with its reason.
    UpdateAll();
    EXPECT_EQ(errorNum(1), 2);
    fetchState_->Flush();
    TChannelTree reloaded;
    LoadChannelTree(reloaded, *dm_, settings_, {.withCounts = true});
    ApplyStoredFailures(reloaded, TFetchStateStore(FetchStateFileName(settings_.HomeFolder)));
    const TNodeInfo& again = *FindNodeByID(reloaded, 1, true)->Data();
    EXPECT_EQ(again.ErrorCount, 2);
    EXPECT_EQ(again.LastError, NodeOf(1)->Data()->LastError);
    EXPECT_NEAR(again.LastErrorTime, NodeOf(1)->Data()->LastErrorTime, 1e-6);

    // The page becomes a feed: one success clears the mark, the count and the reason.
    server_.ServeText("/page.html", Rss("Page", Items(5, 1)));
    UpdateAll();
    EXPECT_EQ(NodeOf(2)->Data()->ErrorCount, 0);
    EXPECT_TRUE(NodeOf(2)->Data()->LastError.empty());
    EXPECT_EQ(errorNum(2), 0);
    EXPECT_EQ(NewsCount(2), 1);
    EXPECT_FALSE(
        fetchState_->Find(2, server_.Url("/page.html")).value_or(TFetchState{}).lastErrorTime > 0);
    // Two runs since the failures were last taken: each failing channel counts once, and the
    // page that succeeded in the later run not at all.
    EXPECT_EQ(host_->TakeRunFailures(), 2);
}

TEST_F(UpdateEngineE2E, AFeedOfWhichNothingCanBeReadFailsAndAnEmptyOneDoesNot) {
    server_.ServeText("/double.xml",
                      "<?xml version=\"1.0\"?>\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<rss version=\"2.0\"><channel><title>Broken</title></channel></rss>");
    server_.ServeText("/empty.xml", Rss("Empty", {}));
    Channel(1, 0, "Broken", server_.Url("/double.xml"));
    Channel(2, 0, "Empty", server_.Url("/empty.xml"));
    Start();
    UpdateAll();
    EXPECT_EQ(host_->TakeRunFailures(), 1);
    EXPECT_EQ(NodeOf(1)->Data()->ErrorCount, 1);
    EXPECT_EQ(NodeOf(1)->Data()->LastError,
              "Not a feed: malformed XML (a second XML declaration on line 2)");
    EXPECT_EQ(NodeOf(1)->Data()->DownTime, 0);
    EXPECT_EQ(NodeOf(2)->Data()->ErrorCount, 0);
    EXPECT_GT(NodeOf(2)->Data()->DownTime, 0);
}

TEST_F(UpdateEngineE2E, ASqlWorkerThatCannotOpenTheStoreBacksOffAndSaysSoOnce) {
    Channel(1, 0, "A", "http://127.0.0.1:1/a.xml");
    Start();
    // The store's folder goes away under the running program: no new connection opens.
    std::filesystem::rename(settings_.HomeFolder + "Data", settings_.HomeFolder + "Gone");
    dm_->Statements().QueueSQL("update Channel set errornum=7 where Channel_id=1", {}, true);
    // It is tried a few times, then what waited is given up and the engine is idle.
    ASSERT_TRUE(loop_.processUntil([&] { return idleReports_ > 0; }, 20000));
    EXPECT_FALSE(engine_->Busy());
    const auto shown = std::count_if(statusTexts_.begin(), statusTexts_.end(), [](const auto& text) {
        return text.rfind("The news store cannot be opened: ", 0) == 0;
    });
    EXPECT_EQ(shown, 1);
}

TEST_F(UpdateEngineE2E, RetryAfterPostponesAutomaticUpdatesOnly) {
    server_.ServeRetryAfter("/busy.xml", 503, "3600");
    Channel(1, 0, "Busy", server_.Url("/busy.xml"));
    Start();
    UpdateAll();
    UpdateAll(kUpdateIfDue);
    EXPECT_EQ(server_.RequestsFor("/busy.xml").size(), 1u);
    UpdateAll(kUpdateNow);
    EXPECT_EQ(server_.RequestsFor("/busy.xml").size(), 2u);
}

TEST_F(UpdateEngineE2E, StopAllDuringAHangingDownloadReturnsPromptly) {
    TestHttpResource hanging;
    hanging.body = Rss("H", Items(1, 50));
    hanging.hang = true;
    server_.Serve("/hang.xml", hanging);
    Group(101, "Folder");
    Channel(1, 101, "Hang", server_.Url("/hang.xml"));
    Start();
    engine_->EnqueueAll(kUpdateNow);
    ASSERT_TRUE(
        loop_.processUntil([&] { return !server_.RequestsFor("/hang.xml").empty(); }, 10000));
    loop_.processPending();
    TTreeNode* node = NodeOf(1);
    EXPECT_EQ(node->ImageIndex(), kNewItemsImage);

    const auto started = std::chrono::steady_clock::now();
    engine_->StopAllUpdates();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(engine_->RunningWorkers(), 0);
    EXPECT_FALSE(engine_->Busy());
    EXPECT_TRUE(engine_->WorkingSet().Empty());
    loop_.processPending();
    EXPECT_EQ(node->ImageIndex(), kChannelImage);
    EXPECT_LE(NodeOf(101, false)->Data()->NewCount, 0);
    EXPECT_EQ(NewsCount(1), 0);
    server_.ReleaseHanging();
}

TEST_F(UpdateEngineE2E, NeverMoreThanFourDownloadsAtOnce) {
    std::mutex countLock;
    int current = 0;
    int highest = 0;
    server_.SetHandler(
        [&](const test::TestHttpRequest& request) -> std::optional<TestHttpResource> {
            {
                std::lock_guard guard(countLock);
                highest = std::max(highest, ++current);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            {
                std::lock_guard guard(countLock);
                --current;
            }
            TestHttpResource resource;
            resource.body = Rss("C", Items(1, 2));
            resource.body += "<!-- " + request.path + " -->";
            return resource;
        });
    for (int i = 1; i <= 12; ++i)
        Channel(i, 0, "C" + std::to_string(i), server_.Url("/c" + std::to_string(i) + ".xml"));
    Start();
    engine_->EnqueueAll(kUpdateNow);
    // Queuing the same channels again while they are queued or running adds nothing.
    engine_->EnqueueAll(kUpdateNow);
    EXPECT_LE(engine_->RunningWorkers(), MaxUpdateWorkers);
    Drain();
    EXPECT_LE(highest, MaxUpdateWorkers);
    EXPECT_GE(highest, 2);
    EXPECT_EQ(server_.Requests().size(), 12u);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(NewsCount(i), 2);
}

TEST_F(UpdateEngineE2E, OutlineFolderTurnsNewEntriesIntoChannels) {
    server_.ServeText(
        "/list.opml",
        "<?xml version=\"1.0\"?><opml version=\"1.0\"><body>"
        "<outline text=\"Group\">"
        "<outline text=\"One\" xmlUrl=\"http://example.com/one.xml\" description=\"it's one\"/>"
        "<outline title=\"Two\" text=\"t\" xmlUrl=\"http://example.com/two.xml\"/>"
        "<outline text=\"One again\" xmlUrl=\"HTTP://example.com/one.xml\"/>"
        "</outline></body></opml>",
        "text/x-opml");
    Group(101, "Directory", TNodeKind::OutlineGroup, server_.Url("/list.opml"));
    Start();
    TTreeNode* folder = NodeOf(101, false);
    const int folderImage = folder->ImageIndex();
    EnqueueUpdate(*engine_, folder, kUpdateNow);
    Drain();
    ASSERT_EQ(folder->Count(), 2);
    EXPECT_EQ(folder->Item(0)->Data()->Title, "One");
    EXPECT_EQ(folder->Item(0)->Data()->Description, "it's one");
    EXPECT_EQ(folder->Item(1)->Data()->Title, "Two");
    EXPECT_EQ(folder->ImageIndex(), folderImage);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from Channel where Group_ID=101", {}, 0), 2);

    // Entries already below the folder are not added again.
    EnqueueUpdate(*engine_, folder, kUpdateNow);
    Drain();
    EXPECT_EQ(folder->Count(), 2);
}

TEST_F(UpdateEngineE2E, StopNodeUpdatesDropsTheNodeFromEveryList) {
    TestHttpResource hanging;
    hanging.body = Rss("H", Items(1, 5));
    hanging.hang = true;
    server_.Serve("/hang.xml", hanging);
    Channel(1, 0, "Hang", server_.Url("/hang.xml"));
    Start();
    engine_->EnqueueAll(kUpdateNow);
    ASSERT_TRUE(
        loop_.processUntil([&] { return !server_.RequestsFor("/hang.xml").empty(); }, 10000));
    StopNodeUpdates(*engine_, NodeOf(1));
    Drain();
    EXPECT_EQ(NodeOf(1)->ImageIndex(), kChannelImage);
    EXPECT_EQ(NewsCount(1), 0);
    server_.ReleaseHanging();
}

TEST_F(UpdateEngineE2E, QueuedStatementsReachTheStoreAndPauseWaitsForTheWorker) {
    Channel(1, 0, "F", "http://example.com/f");
    Start();
    engine_->QueueSQL("update Channel set title=? where Channel_id=?", {"Renamed", 1}, true);
    Drain();
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=1", {}, ""), "Renamed");
    EXPECT_FALSE(engine_->PauseSqlWorker());
    engine_->QueueSQL("update Channel set title=? where Channel_id=?", {"Again", 1}, false);
    // Closing writes what is still pending.
    engine_->Shutdown();
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=1", {}, ""), "Again");
}

TEST_F(UpdateEngineE2E, ChangesOfManyChannelsGatheredForOneCallReachTheirNodes) {
    Group(101, "News");
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "C" + std::to_string(i);
        server_.ServeText("/" + name + ".xml", Rss(name, Items(10 * i, i)));
        Channel(i, i <= 4 ? 101 : 0, name, server_.Url("/" + name + ".xml"));
    }
    Start();
    engine_->SetUiPacing({.eventDelayMs = 40, .progressTextMs = 250});
    loop_.hold = true;
    engine_->EnqueueAll(kUpdateNow);
    // Every download ends while nothing reaches the tree: one call carries all their events.
    ASSERT_TRUE(loop_.processUntil(
        [&] { return server_.Requests().size() == 8 && engine_->RunningWorkers() == 0; }, 20000));
    loop_.processPending();
    EXPECT_EQ(loop_.Held(), 1u);
    EXPECT_EQ(loop_.delays, std::vector<int>{40});
    EXPECT_EQ(NodeOf(1)->Text(), "C1(0/0)");
    EXPECT_TRUE(statusTexts_.empty());

    loop_.Release();
    Drain();
    for (int i = 1; i <= 8; ++i) {
        TTreeNode* node = NodeOf(i);
        EXPECT_EQ(NewsCount(i), i);
        EXPECT_EQ(node->Text(), "C" + std::to_string(i) + "(" + std::to_string(i) + "/" +
                                    std::to_string(i) + ")");
        EXPECT_EQ(node->ImageIndex(), kChannelImage) << i;
        EXPECT_GT(node->Data()->DownTime, 0) << i;
    }
    EXPECT_EQ(NodeOf(101, false)->Text(), "News(10)");
    EXPECT_EQ(NodeOf(101, false)->Data()->NewCount, 0);
    EXPECT_EQ(processed_.size(), 8u);
    // The workers ended within the same call as the channels' "Updating channel" texts, so
    // none of them is shown after the end; the run ends with the idle text.
    EXPECT_EQ(
        std::count_if(statusTexts_.begin(), statusTexts_.end(),
                      [](const std::string& text) { return text.rfind("Updating ", 0) == 0; }),
        0);
    ASSERT_FALSE(statusTexts_.empty());
    EXPECT_EQ(statusTexts_.back(), "");
    EXPECT_EQ(host_->StatusText(), "");
}

// A gathering that takes longer than its slice is applied in several calls, each letting the
// loop serve what waits; nothing is lost or reordered and the run still ends idle.
TEST_F(UpdateEngineE2E, ABusyGatheringRunsInSlicesAndLosesNothing) {
    constexpr int kChannels = 6;
    for (int i = 1; i <= kChannels; ++i) {
        const std::string name = "S" + std::to_string(i);
        server_.ServeText("/" + name + ".xml", Rss(name, Items(100 * i, 2)));
        Channel(i, 0, name, server_.Url("/" + name + ".xml"));
    }
    Start();
    // Each channel's outcome takes longer than a whole slice.
    host_->onChannelProcessed = [this](const TChannelEntry& entry, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::lock_guard guard(lock_);
        processed_.push_back(entry.Title);
    };
    engine_->SetUiPacing({.eventDelayMs = 40, .progressTextMs = 250, .sliceMs = 1});
    loop_.hold = true;
    engine_->EnqueueAll(kUpdateNow);
    ASSERT_TRUE(loop_.processUntil(
        [&] { return server_.Requests().size() == kChannels && engine_->RunningWorkers() == 0; },
        20000));
    loop_.processPending();
    ASSERT_EQ(loop_.Held(), 1u);

    // The gathered call runs one slice and asks at once for another call for the rest (the
    // SQL worker, still storing, may have asked for one of its own meanwhile).
    loop_.Release();
    loop_.hold = true;
    loop_.processPending();
    EXPECT_LT(processed_.size(), static_cast<std::size_t>(kChannels));
    EXPECT_NE(std::find(loop_.delays.begin() + 1, loop_.delays.end(), 0), loop_.delays.end())
        << ::testing::PrintToString(loop_.delays);

    loop_.Release();
    Drain();
    EXPECT_EQ(processed_.size(), static_cast<std::size_t>(kChannels));
    for (int i = 1; i <= kChannels; ++i) {
        EXPECT_EQ(NewsCount(i), 2) << i;
        EXPECT_EQ(NodeOf(i)->Text(), "S" + std::to_string(i) + "(2/2)");
        EXPECT_EQ(NodeOf(i)->ImageIndex(), kChannelImage) << i;
    }
    ASSERT_FALSE(statusTexts_.empty());
    EXPECT_EQ(statusTexts_.back(), "");
}

TEST_F(UpdateEngineE2E, AStopWhileChangesWaitLeavesNoNodeMarkedAsUpdating) {
    TestHttpResource hanging;
    hanging.body = Rss("H", Items(1, 5));
    hanging.hang = true;
    server_.Serve("/hang.xml", hanging);
    server_.ServeText("/a.xml", Rss("A", Items(1, 2)));
    server_.ServeText("/b.xml", Rss("B", Items(5, 3)));
    Group(101, "News");
    Channel(1, 101, "Hang", server_.Url("/hang.xml"));
    Channel(2, 101, "A", server_.Url("/a.xml"));
    Channel(3, 101, "B", server_.Url("/b.xml"));
    Start();
    engine_->SetUiPacing({.eventDelayMs = 40, .progressTextMs = 250});
    loop_.hold = true;
    engine_->EnqueueAll(kUpdateNow);
    // A and B are downloaded and wait to be stored; their changes wait for the UI thread.
    ASSERT_TRUE(loop_.processUntil(
        [&] { return server_.Requests().size() == 3 && engine_->BatchList().Count() == 2; },
        10000));

    // Stop Update on A: the changes handed over before the stop do not mark it afterwards.
    StopNodeUpdates(*engine_, NodeOf(2));
    EXPECT_NE(NodeOf(2)->ImageIndex(), kNewItemsImage);
    loop_.Release();
    ASSERT_TRUE(loop_.processUntil([&] { return NodeOf(3)->Text() == "B(3/3)"; }, 10000));
    EXPECT_NE(NodeOf(2)->ImageIndex(), kNewItemsImage);
    EXPECT_EQ(NewsCount(2), 0);
    EXPECT_EQ(NodeOf(3)->ImageIndex(), kChannelImage);
    EXPECT_EQ(NodeOf(1)->ImageIndex(), kNewItemsImage);

    // Stop All during the hanging download: nothing stays marked, and no channel's progress
    // text comes after the stop.
    engine_->StopAllUpdates();
    const std::size_t textsAtStop = statusTexts_.size();
    loop_.processUntil([] { return false; }, 300);
    EXPECT_FALSE(engine_->Busy());
    for (std::int64_t id : {1, 2, 3})
        EXPECT_NE(NodeOf(id)->ImageIndex(), kNewItemsImage) << id;
    EXPECT_LE(NodeOf(101, false)->Data()->NewCount, 0);
    EXPECT_EQ(NewsCount(1), 0);
    for (std::size_t i = textsAtStop; i < statusTexts_.size(); ++i)
        EXPECT_EQ(statusTexts_[i].rfind("Updating channel ", 0), std::string::npos)
            << statusTexts_[i];
    server_.ReleaseHanging();
}

// A channel imported without a title takes the feed's at its first update, in the store and
// in the tree; the items' full texts are stored beside them in the same run.
TEST_F(UpdateEngineE2E, AStandInTitleTakesTheFeedsAndFullTextsAreStored) {
    std::string feed = Rss("Harbour &amp; Tide", Items(1, 2));
    const std::string full = "<content:encoded><![CDATA[<p>The whole story</p>]]></content:encoded>";
    feed.insert(feed.find("</item>"), full);
    TestHttpResource resource;
    resource.body = feed;
    server_.Serve("/a.xml", resource);
    Channel(1, 0, "Blank", server_.Url("/a.xml"));
    Channel(2, 0, "Mine", server_.Url("/a.xml"));
    TNewsStore(DB()).MarkTitlePending(1);
    Start();

    UpdateAll();
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=1", {}, ""),
              "Harbour & Tide");
    EXPECT_EQ(NodeOf(1)->Data()->Title, "Harbour & Tide");
    EXPECT_EQ(NodeOf(1)->Text(), "Harbour & Tide(2/2)");
    EXPECT_EQ(NodeOf(2)->Text(), "Mine(2/2)"); // a titled channel keeps its title
    EXPECT_EQ(DB().SQLValue("select c.content from news_content c join News n on "
                            "n.New_id=c.New_id where n.Channel_id=1 and n.title='Item 1'",
                            {}, ""),
              "<p>The whole story</p>");
    EXPECT_EQ(DB().SQLValueInt("select count(*) from news_content", {}, -1), 2);
}

} // namespace
} // namespace tw
