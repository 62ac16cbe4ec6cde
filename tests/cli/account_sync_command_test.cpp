// tidewire-cli account and sync against a Google Reader API service on 127.0.0.1: adding
// checks the password at once and never shows it, list and remove, sync's report and exit
// status, and a sync killed half-way (kill -9) that loses no queued change.
#include "cli_runner.h"
#include "fake_greader_server.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tw {
namespace {

using Json = nlohmann::json;
using test::FakeGReaderServer;

class AccountSyncCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-cli-acct-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    test::CliRun Cli(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgramWithInput(TW_CLI_PROGRAM, arguments, input);
    }
    std::int64_t AddAccount(const std::string& password = "secret") {
        const test::CliRun run = Cli({"account", "add", "greader", server_.BaseUrl(), "--user",
                                      "alice", "--password-stdin", "--title", "Home reader"},
                                     password + "\n");
        EXPECT_EQ(run.status, 0) << run.err;
        return std::stoll(run.out.substr(0, run.out.find('\n')));
    }
    std::int64_t Int(const std::string& sql) {
        TDataModule dm(home_);
        return dm.DB().SQLValueInt(sql, {}, -1);
    }
    void Seed(int subscriptions, int itemsEach) {
        std::vector<test::FakeGReaderSubscription> list;
        for (int s = 0; s < subscriptions; ++s)
            list.push_back({.url = "https://feeds.example/" + std::to_string(s),
                            .title = "Feed " + std::to_string(s),
                            .folders = {s % 2 ? "Tech" : "News"}});
        subscriptions_ = server_.AddSubscriptions(list);
        AddItems(itemsEach, 0);
    }
    // Items for every subscription; `crawled` 0: when they were published (long ago).
    void AddItems(int itemsEach, std::int64_t crawled) {
        std::vector<test::FakeGReaderItem> items;
        for (std::size_t s = 0; s < subscriptions_.size(); ++s)
            for (int i = 0; i < itemsEach; ++i)
                items.push_back({.subscriptionId = subscriptions_[s],
                                 .title = "Item " + std::to_string(++itemNumber_),
                                 .link = "https://feeds.example/" + std::to_string(itemNumber_),
                                 .content = "<p>text</p>",
                                 .published = 1700000000 + i,
                                 .crawled = crawled});
        server_.AddItems(items);
    }

    std::string home_;
    FakeGReaderServer server_;
    std::vector<std::string> subscriptions_;
    int itemNumber_ = 0;
};

TEST_F(AccountSyncCommand, AddListSyncAndRemove) {
    Seed(2, 3);
    // A wrong password: a message naming the account, nothing added, the password not shown.
    const test::CliRun refused = Cli({"account", "add", "greader", server_.BaseUrl(), "--user",
                                      "alice", "--password-stdin"},
                                     "Wr0ngPass\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("alice"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Wr0ngPass"), std::string::npos);
    EXPECT_EQ(Cli({"account", "list", "--json"}).out, "[]\n");
    // The password never comes from the command line.
    EXPECT_EQ(Cli({"account", "add", "greader", server_.BaseUrl(), "--user", "alice"}).status, 1);

    const std::int64_t id = AddAccount();
    const Json listed = Json::parse(Cli({"account", "list", "--json"}).out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["kind"], "greader");
    EXPECT_EQ(listed[0]["url"], server_.BaseUrl());
    EXPECT_EQ(listed[0]["user"], "alice");
    EXPECT_EQ(listed[0]["title"], "Home reader");
    EXPECT_TRUE(listed[0]["last_sync"].is_null());

    const test::CliRun synced = Cli({"sync", "--json"});
    ASSERT_EQ(synced.status, 0) << synced.err;
    const Json report = Json::parse(synced.out);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["account"], id);
    EXPECT_EQ(report[0]["ok"], true);
    EXPECT_EQ(report[0]["received"], 6);
    EXPECT_EQ(Int("select count(*) from News"), 6);
    // Nothing changed: login, folders, subscriptions and three id lists.
    const Json quiet = Json::parse(Cli({"sync", "--json"}).out);
    EXPECT_EQ(quiet[0]["received"], 0);
    EXPECT_EQ(quiet[0]["requests"], 6);
    const std::string lastSync = Json::parse(Cli({"account", "list", "--json"}).out)[0]["last_sync"];
    EXPECT_EQ(lastSync.size(), 20u); // 2024-05-01T08:30:00Z
    EXPECT_EQ(lastSync.back(), 'Z');

    // A service that fails: one line naming the account, exit status 1.
    server_.SetMode(FakeGReaderServer::Mode::HtmlPage);
    const test::CliRun failed = Cli({"sync", "--account", std::to_string(id)});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Home reader"), std::string::npos) << failed.err;
    server_.SetMode(FakeGReaderServer::Mode::Api);

    EXPECT_EQ(Cli({"account", "remove", std::to_string(id)}).status, 0);
    EXPECT_EQ(Cli({"account", "list", "--json"}).out, "[]\n");
    EXPECT_EQ(Int("select count(*) from News"), 0);
    EXPECT_EQ(Cli({"account", "remove", std::to_string(id)}).status, 1);
}

// Every read mark set here reaches the service exactly once as "read", whatever moment of a
// sync the process dies at; nothing queued is lost, nothing is stored twice.
TEST_F(AccountSyncCommand, ASyncKilledHalfWayLosesNothing) {
    Seed(4, 300);
    AddAccount();
    ASSERT_EQ(Cli({"sync"}).status, 0);
    {
        TDataModule dm(home_);
        dm.DB().SQLExec("update News set ifread='Y'");
    }
    ASSERT_EQ(Int("select count(*) from sync_pending"), 1200);
    // More to receive, so the sync is busy after its push too.
    AddItems(300, static_cast<std::int64_t>(std::time(nullptr)));

    server_.SetAnswerDelay(40);
    for (const std::string killAfter : {"reader/api/0/edit-tag", "reader/api/0/stream/items/contents"}) {
        server_.ClearRequests();
        std::vector<std::string> args = {TW_CLI_PROGRAM, "--home", home_, "sync"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, TW_CLI_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        for (int wait = 0; wait < 500 && server_.RequestCount(killAfter) < 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // What the service has not acknowledged is still queued here.
        TDataModule dm(home_);
        int unaccounted = 0;
        dm.DB().SQLForEachRow(
            "select remote_id from account_item a where not exists (select 1 from sync_pending p "
            "where p.remote_id=a.remote_id)",
            {}, [&](const TRowView& row) {
                if (row.AsInteger(0) <= 1200 && !server_.IsRead(row.AsInteger(0)))
                    ++unaccounted;
            });
        EXPECT_EQ(unaccounted, 0) << killAfter;
        // The kill came half-way: during the push, and during the receiving.
        if (killAfter == "reader/api/0/edit-tag") {
            const std::int64_t pending = dm.DB().SQLValueInt("select count(*) from sync_pending", {}, -1);
            EXPECT_GT(pending, 0);
            EXPECT_LT(pending, 1200);
        } else {
            EXPECT_LT(dm.DB().SQLValueInt("select count(*) from News", {}, -1), 2400);
        }
        EXPECT_EQ(dm.DB().SQLValueInt("select count(*) from News n where ifread='N' and exists "
                                      "(select 1 from account_item a where a.New_id=n.New_id and "
                                      "a.remote_id<=1200)",
                                      {}, -1),
                  0);
    }
    server_.SetAnswerDelay(0);
    ASSERT_EQ(Cli({"sync"}).status, 0);
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);
    for (std::int64_t id = 1; id <= 1200; ++id)
        ASSERT_TRUE(server_.IsRead(id)) << id;
    EXPECT_EQ(Int("select count(*) from News"), 2400);
    EXPECT_EQ(Int("select count(distinct remote_id) from account_item"), 2400);
}

} // namespace
} // namespace tw
