// News store throughput: storing 100,000 news rows the way the SQL worker does (batches of
// 50, one transaction per batch) and reading them all back into a result set.
#include "store/data_module.h"
#include "store/quote_sql.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The query benchmark checks its record count against this same constant, so changing it changes
// what both benchmarks expect to find.
constexpr int kRows = 100000;
// At 100,000 rows this makes 2,000 transactions, each committed on its own, per insert iteration.
constexpr int kBatch = 50;

std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern + "/";
}

// A news item of typical size: a title, a link, a few hundred bytes of description.
void InsertNews(tw::TDataModule& dm, int rows) {
    const std::string description(600, 'd');
    tw::TliteDB& db = dm.DB();
    // Ids continue after the highest New_ID already stored, or start after 0 on an empty store. An
    // empty store gets ids 1 to 100,000, and a second call would append 100,001 onward.
    std::int64_t id = db.SQLValueInt("select max(New_ID) from News", {}, 0);
    for (int done = 0; done < rows;) {
        tw::TTransaction transaction(db);
        // The inner loop ends at the batch size or when all rows are done, so the last batch may
        // be short: 120 rows would go in as 50, 50 and 20.
        for (int i = 0; i < kBatch && done < rows; ++i, ++done) {
            ++id;
            // Rows spread over channels 2 to 41 by id % 40. pubtime advances one day every 1,000
            // ids, and downtime is the same for all rows.
            db.SQLExec("insert into News (New_id, Channel_id, title, link, category, author, "
                       "description, pubtime, downtime, enclosure, watches) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, '', '')",
                       {id, 2 + id % 40,
                        tw::QuoteSQL(
                            "Item number " + std::to_string(id) + " of a 100% typical feed", false),
                        "https://example.org/news/" + std::to_string(id), "Category", "Author Name",
                        description, tw::SQLTime(46000.0 + id / 1000.0), tw::SQLTime(46100.25)});
        }
        // Each batch is committed before the outer loop opens the next transaction.
        transaction.Commit();
    }
}

void BM_InsertNewsBatches(benchmark::State& state) {
    for (auto _ : state) {
        // Only InsertNews is timed. Making the folder, opening the store and removing it all run
        // with timing paused.
        state.PauseTiming();
        const std::string folder = MakeTempFolder();
        {
            tw::TDataModule dm(folder);
            state.ResumeTiming();
            InsertNews(dm, kRows);
            state.PauseTiming();
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertNewsBatches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_QueryAllNews(benchmark::State& state) {
    // One store is filled once, outside the timed loop, and every iteration reads the same 100,000
    // rows from it.
    const std::string folder = MakeTempFolder();
    {
        tw::TDataModule dm(folder);
        InsertNews(dm, kRows);
        std::int64_t bytes = 0;
        for (auto _ : state) {
            const auto result = dm.DB().SQLQuery("select * from News order by New_id");
            if (result->RecordCount() != kRows)
                state.SkipWithError("wrong row count");
            // The byte count is an estimate: the end of the last column of row 0 stands for one
            // row's size, times kRows. Titles and links vary with the id, so real rows differ
            // slightly.
            const int last = result->ColumnCount() - 1;
            bytes +=
                std::int64_t{result->Row(0)->Offset(last) + result->Row(0)->ColumnLength(last)} *
                kRows;
            // Reading column 4 of the last row keeps the query's result in use.
            benchmark::DoNotOptimize(result->Row(kRows - 1)->Value(4));
        }
        state.SetItemsProcessed(state.iterations() * kRows);
        state.SetBytesProcessed(bytes);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QueryAllNews)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
