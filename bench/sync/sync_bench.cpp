// The sync run against the Google Reader API test service on 127.0.0.1 with 200
// subscriptions and 20,000 items: the first sync of an account, a sync where nothing changed
// (its request count is reported), and sending 5,000 read marks set here.
#include "fake_greader_server.h"
#include "platform/secret_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/account_sync.h"
#include "sync/greader_service.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// 200 subscriptions times 100 items each gives the 20,000 items the benchmarks sync.
constexpr int kSubscriptions = 200;
constexpr int kItemsEach = 100;

tw::test::FakeGReaderServer& Server() {
    // The server is built on the first call and never deleted. Every benchmark and every
    // TBenchHome shares it, so its data is made only once per process.
    static tw::test::FakeGReaderServer* server = [] {
        auto* made = new tw::test::FakeGReaderServer();
        std::vector<tw::test::FakeGReaderSubscription> list;
        // Subscriptions fall into 10 folders by s % 10.
        for (int s = 0; s < kSubscriptions; ++s)
            list.push_back({.url = "https://feeds.example/" + std::to_string(s),
                            .title = "Feed " + std::to_string(s),
                            .folders = {"Folder " + std::to_string(s % 10)}});
        const std::vector<std::string> ids = made->AddSubscriptions(list);
        std::vector<tw::test::FakeGReaderItem> items;
        // ids[s] pairs items with subscriptions by position in the returned list. Within each
        // subscription, i % 3 == 0 marks 34 of the 100 items read and i % 50 == 0 stars 2. Across
        // all 200 that is 6,800 read and 400 starred.
        for (int s = 0; s < kSubscriptions; ++s)
            for (int i = 0; i < kItemsEach; ++i)
                items.push_back({.subscriptionId = ids[s],
                                 .title = "Item " + std::to_string(s) + "." + std::to_string(i),
                                 .link = "https://feeds.example/" + std::to_string(s) + "/" +
                                         std::to_string(i),
                                 .content = "<p>The text of an item, a few words long, with "
                                            "<a href=\"https://example.org/\">a link</a>.</p>",
                                 .published = 1700000000 + i,
                                 .read = i % 3 == 0,
                                 .starred = i % 50 == 0});
        made->AddItems(items);
        return made;
    }();
    return *server;
}

// A home with the account added (and synced once when `synced`).
struct TBenchHome {
    std::string home;
    // dm owns the store, and db is a second connection cloned from it. The sync calls take both.
    std::unique_ptr<tw::TDataModule> dm;
    std::unique_ptr<tw::TliteDB> db;
    // Holds the account found at the start of each Sync.
    tw::TAccount account;

    explicit TBenchHome(bool synced) {
        // Secrets stay in memory, so the password AddAccount keeps touches no real secret store.
        tw::SetSecretStoreMemoryOnly(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-syncb-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        home = pattern + "/";
        dm = std::make_unique<tw::TDataModule>(home);
        db = dm->DB().Clone();
        // The account is added with an empty title, and only the account part of the result is
        // kept.
        account = tw::AddAccount(*dm, *db,
                                 {.url = Server().BaseUrl(), .user = "alice",
                                  .password = "secret", .title = ""})
                      .account;
        if (synced)
            Sync();
    }
    // The cloned connection is released before the data module it came from, and then the folder
    // is removed. Removal errors are ignored.
    ~TBenchHome() {
        db.reset();
        dm.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    tw::TSyncReport Sync() {
        // The account is reloaded by ID so each sync starts from its stored row rather than the
        // copy made at construction. The result is dereferenced unchecked, so the account must
        // exist.
        account = *tw::FindAccount(*db, account.ID);
        // The password must match the one given to AddAccount.
        tw::TGReaderService service(account.Url, account.User, "secret");
        tw::TSyncReport report = tw::SyncAccount(*dm, *db, account, service);
        // A failed sync throws, which stops the benchmark instead of timing a failed run.
        if (!report.ok)
            throw std::runtime_error(report.error);
        return report;
    }
};

void BM_FirstSync(benchmark::State& state) {
    // Builds the 20,000-item server before the loop, so its setup is not timed.
    Server();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a fresh, unsynced home made with timing paused. Only Sync is timed,
        // and the home's destruction is untimed too.
        auto home = std::make_unique<TBenchHome>(false);
        state.ResumeTiming();
        const tw::TSyncReport report = home->Sync();
        state.PauseTiming();
        // Counters are overwritten each iteration, so the last run's figures are reported.
        state.counters["received"] = report.received;
        state.counters["requests"] = report.requests;
        home.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncWithoutChanges(benchmark::State& state) {
    // The home syncs once before the loop, so every timed sync finds nothing new. The requests
    // counter shows what such a sync costs.
    TBenchHome home(true);
    for (auto _ : state) {
        const tw::TSyncReport report = home.Sync();
        state.counters["requests"] = report.requests;
        state.counters["received"] = report.received;
    }
}
BENCHMARK(BM_SyncWithoutChanges)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PushReadMarks(benchmark::State& state) {
    TBenchHome home(true);
    bool read = true;
    for (auto _ : state) {
        state.PauseTiming();
        // 5,000 items change their mark here (all read, then all unread again).
        home.db->SQLExec("update News set ifread=? where New_id in (select New_id from "
                         "account_item order by remote_id limit 5000)",
                         {tw::SQLChar(read ? 'Y' : 'N')});
        read = !read;
        state.ResumeTiming();
        const tw::TSyncReport report = home.Sync();
        state.counters["sent"] = report.sent;
        state.counters["requests"] = report.requests;
    }
}
BENCHMARK(BM_PushReadMarks)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

BENCHMARK_MAIN();
