// The news list: choosing a channel with 10,000 or 100,000 stored items fills the list
// model (read, build items, sort by date). "First" loads into an empty list, "Reload" into a
// list that already holds as many items (the items are reused). The memory benchmark reports
// the resident memory the filled list takes per item.
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "store/data_module.h"
#include "store/quote_sql.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Channel 1 holds 10,000 items, channel 2 100,000.
struct Store {
    // Temporary folder holding the store, with a trailing slash; the destructor deletes it and
    // everything in it.
    std::string folder;
    std::unique_ptr<tw::TDataModule> dm;
    tw::TChannelTree tree;

    // Built once per process through SharedStore. mkdtemp replaces the XXXXXX in the pattern in
    // place, so the string's own buffer is passed; if no folder can be made, the run stops.
    Store() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-bench-list-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern + "/";
        dm = std::make_unique<tw::TDataModule>(folder);
        tw::TliteDB& db = dm->DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                   "(1,0,'Ten thousand','http://a/',14),(2,0,'Hundred thousand','http://b/',14)");
        const std::string description(600, 'd');
        // Ids run on across both channels, so New_id stays unique: channel 1 gets 1 to 10,000 and
        // channel 2 gets 10,001 to 110,000.
        std::int64_t id = 0;
        for (int channel = 1; channel <= 2; ++channel) {
            const int rows = channel == 1 ? 10000 : 100000;
            // Each channel's rows go in under one transaction with one commit, rather than one
            // commit per insert.
            tw::TTransaction transaction(db);
            for (int i = 0; i < rows; ++i) {
                ++id;
                // One item in three (i divisible by 3) is stored with ifread 'N'. pubtime is
                // scattered so the date sort has real work to do. For example, id 1 gives 7919 %
                // 10000 / 100 = 79.19, so 46079.19; id 2 gives 15838 % 10000 = 5838, so 46058.38,
                // an earlier date than the item inserted before it.
                db.SQLExec(
                    "insert into News(New_id,Channel_id,ifread,title,link,category,"
                    "author,description,pubtime,downtime) values(?,?,?,?,?,?,?,?,?,?)",
                    {id, channel, tw::SQLChar(i % 3 ? 'Y' : 'N'),
                     tw::QuoteSQL("Item number " + std::to_string(id) + " of a 100% typical feed",
                                  false),
                     "https://example.org/news/" + std::to_string(id), "Category", "Author Name",
                     description, tw::SQLTime(46000.0 + (id * 7919 % rows) / 100.0),
                     tw::SQLTime(46100.25)});
            }
            transaction.Commit();
        }
        tw::TTreeSettings settings;
        settings.HomeFolder = folder;
        settings.UseCountsCache = false;
        // The tree is loaded once here with counts; every benchmark looks up its channel node in
        // it.
        tw::LoadChannelTree(tree, *dm, settings, {.withCounts = true});
    }
    ~Store() {
        // The data module is released before the folder is removed, so the store is closed before
        // its files are deleted.
        dm.reset();
        std::filesystem::remove_all(folder);
    }
};

// A function-local static, so the 110,000-row store is built on first use. Every benchmark calls
// this before its timed loop, so building it is never timed.
Store& SharedStore() {
    static Store store;
    return store;
}

// Only 10000 selects channel 1; any other argument selects channel 2.
tw::TTreeNode* Channel(int items) {
    return tw::FindNodeByID(SharedStore().tree, items == 10000 ? 1 : 2, true);
}

// A list sorted by date, newest first, as a first start has it.
struct List {
    // Members are initialised in declaration order. The queue needs the store's DB, and the list
    // takes the model and the queue, so both must stay declared above it.
    tw::TNewsListModel model;
    tw::TDirectStatementSink queue{SharedStore().dm->DB()};
    tw::TNewsList list{*SharedStore().dm, SharedStore().tree, model, queue};
    List() {
        model.SetSortColumn(tw::kDateColumn);
        model.SetSortDescending(true);
    }
};

// Building and destroying the List is paused, so only ShowNodeNews into an empty model is timed.
void BM_FirstLoad(benchmark::State& state) {
    tw::TTreeNode* node = Channel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<List>();
        state.ResumeTiming();
        list->list.ShowNodeNews(node, true, false);
        benchmark::DoNotOptimize(list->model.Count());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list is filled once before the loop, so every timed call loads into a model that already
// holds the same items.
void BM_Reload(benchmark::State& state) {
    tw::TTreeNode* node = Channel(static_cast<int>(state.range(0)));
    List list;
    list.list.ShowNodeNews(node, true, false);
    for (auto _ : state) {
        list.list.ShowNodeNews(node, true, false);
        benchmark::DoNotOptimize(list.model.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Reload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the rows alone, for comparison: what the store takes of a load.
void BM_ReadRowsOnly(benchmark::State& state) {
    const int channel = state.range(0) == 10000 ? 1 : 2;
    tw::TliteDB& db = SharedStore().dm->DB();
    for (auto _ : state) {
        // SQLDataSet keeps the whole result set, unlike SQLForEachRow below.
        auto rows = db.SQLDataSet("select New_ID,ifread,mark,title,link,category,author,"
                                  "description,pubtime,downtime,enclosure from News "
                                  "where Channel_id=?",
                                  {channel});
        benchmark::DoNotOptimize(rows->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRowsOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stepping through the rows without keeping them: the store's share of a load, by the
// columns read (all the list keeps; without the description; the sort and state keys only).
void ReadRowsStreamed(benchmark::State& state, const char* columns) {
    const int channel = state.range(0) == 10000 ? 1 : 2;
    tw::TliteDB& db = SharedStore().dm->DB();
    const std::string sql = std::string("select ") + columns + " from News where Channel_id=?";
    // If TW_BENCH_PRAGMA is set, its text runs once as a statement on the shared connection before
    // the timed loop.
    if (const char* pragma = std::getenv("TW_BENCH_PRAGMA"))
        db.SQLValue(pragma, {}, "");
    for (auto _ : state) {
        std::size_t bytes = 0;
        db.SQLForEachRow(sql, {channel}, [&bytes](const tw::TRowView& row) {
            // Columns 1 and 2 are folded into a sum that is passed to DoNotOptimize, so the reads
            // are not optimised away.
            bytes += row.Text(1).size() + static_cast<std::size_t>(row.AsFloat(2));
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_StreamListColumns(benchmark::State& state) {
    ReadRowsStreamed(state, "New_ID,title,pubtime,ifread,mark,link,category,author,description,"
                            "Channel_id");
}
void BM_StreamWithoutDescription(benchmark::State& state) {
    ReadRowsStreamed(state, "New_ID,title,pubtime,ifread,mark,link,category,author,Channel_id");
}
void BM_StreamKeys(benchmark::State& state) {
    ReadRowsStreamed(state, "New_ID,ifread,pubtime,mark,Channel_id");
}
BENCHMARK(BM_StreamListColumns)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamWithoutDescription)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamKeys)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
// page size. Returns 0 if the file cannot be opened or parsed.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_MemoryPerItem(benchmark::State& state) {
    tw::TTreeNode* node = Channel(static_cast<int>(state.range(0)));
    double bytesPerItem = 0;
    for (auto _ : state) {
        // Freed heap is handed back first, so the baseline does not count memory left over from
        // earlier benchmarks.
        malloc_trim(0);
        const long before = ResidentBytes();
        auto list = std::make_unique<List>();
        list->list.ShowNodeNews(node, true, false);
        // The result set read from the store is gone; give its memory back before measuring.
        malloc_trim(0);
        const long after = ResidentBytes();
        // Includes the List's own fixed overhead. For example, 50,000,000 bytes of growth over
        // 100,000 items reports 500.
        bytesPerItem = static_cast<double>(after - before) / static_cast<double>(state.range(0));
        list.reset();
    }
    state.counters["bytes_per_item"] = bytesPerItem;
}
// One iteration only: each one builds the full list, and the counter keeps the last value.
BENCHMARK(BM_MemoryPerItem)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
