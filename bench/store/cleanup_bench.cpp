// Bulk cleanup: 100,000 news items in 100 channels, 90,000 of them older than a week, deleted
// the way the cleanup wizard deletes them (channel by channel in one transaction) and the
// store compacted afterwards. Besides the total time it reports the longest stretch between
// two progress calls: the wizard processes window events at each call, so that stretch is
// the longest the window can go without painting while the deletion runs (the compaction runs
// on a thread of its own and does not hold the window).
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_cleanup.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kItems = 100000;
constexpr int kChannels = 100;
constexpr tw::TDateTime kToday = 46000;

std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern + "/";
}

// Items of typical size; every tenth one is two days old, the others 100 days.
void FillStore(tw::TDataModule& dm) {
    tw::TliteDB& db = dm.DB();
    const std::string description(600, 'd');
    tw::TTransaction transaction(db);
    for (int channel = 1; channel <= kChannels; ++channel)
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(?,0,'c','http://example.org/',14,?)",
                   {channel, channel});
    for (int i = 0; i < kItems; ++i) {
        db.SQLExec("insert into News(Channel_id,ifread,mark,title,link,description,pubtime,"
                   "downtime) values(?,?,'N',?,?,?,?,?)",
                   {1 + i % kChannels, i % 2 ? "Y" : "N", "Item number " + std::to_string(i),
                    "https://example.org/news/" + std::to_string(i), description,
                    tw::SQLTime(kToday - 100),
                    tw::SQLTime(i % 10 == 0 ? kToday - 2 : kToday - 100)});
    }
    transaction.Commit();
}

void BM_CleanupWithCompress(benchmark::State& state) {
    double longestStepMs = 0;
    double deleteMs = 0;
    double compressMs = 0;
    double freedMB = 0;
    std::int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = MakeTempFolder();
        {
            tw::TDataModule dm(folder);
            FillStore(dm);
            state.ResumeTiming();
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            const auto start = last;
            const tw::TCleanupResult result = tw::RunNewsCleanup(
                dm.DB(),
                {.olderThanDays = 7,
                 .includeUnread = true,
                 .includeLabelled = true,
                 .today = kToday},
                [&](int, int) {
                    const auto now = Clock::now();
                    longestStepMs =
                        std::max(longestStepMs,
                                 std::chrono::duration<double, std::milli>(now - last).count());
                    last = now;
                    return true;
                });
            const auto deletedAt = Clock::now();
            const std::int64_t freed = tw::CompactStore(dm.DB());
            const auto compactedAt = Clock::now();
            state.PauseTiming();
            deleted = result.deleted;
            deleteMs = std::chrono::duration<double, std::milli>(deletedAt - start).count();
            compressMs = std::chrono::duration<double, std::milli>(compactedAt - deletedAt).count();
            freedMB = static_cast<double>(freed) / (1024 * 1024);
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    if (deleted != kItems / 10 * 9)
        state.SkipWithError("the cleanup did not delete 90,000 items");
    state.counters["deleted"] = static_cast<double>(deleted);
    state.counters["delete_ms"] = deleteMs;
    state.counters["compress_ms"] = compressMs;
    state.counters["longest_step_ms"] = longestStepMs;
    state.counters["freed_MB"] = freedMB;
}
BENCHMARK(BM_CleanupWithCompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
