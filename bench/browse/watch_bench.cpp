// News watches and the local search over 100,000 stored items with 600-byte descriptions of
// ordinary words: running a two-keyword watch (match any and match all) over every item, the
// search panel's query (its rows only, and filling the news list as the window does), and
// what the window's thread does once a run ends (reloading the watch's list). The keywords
// are in 1% and 2% of the items (both in 0.5%). The text index is made before the runs;
// the time its making takes is printed first.
#include "browse/channel_tree_store.h"
#include "browse/local_search.h"
#include "browse/news_list.h"
#include "browse/watches.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr std::size_t kDescriptionBytes = 600;

// Common words that every description is made of, and the rarer words the benchmarks look
// for.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> made;
        const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo",
                                   "pe", "da", "gu", "ze", "bo", "fi", "ha", "jo"};
        for (const char* a : syllables)
            for (const char* b : syllables)
                for (const char* c : {"n", "r", "s", "", "t"})
                    made.push_back(std::string(a) + b + c);
        return made;
    }();
    return words;
}

struct Store {
    std::string folder;
    std::unique_ptr<tw::TDataModule> dm;
    tw::TChannelTree tree;
    tw::TTreeSettings settings;
    std::int64_t anyWatch = 0;
    std::int64_t allWatch = 0;

    Store() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-bench-watch-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern + "/";
        dm = std::make_unique<tw::TDataModule>(folder);
        tw::TliteDB& db = dm->DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                   "(1,0,'Hundred thousand','http://b/',14)");
        std::mt19937 random(17);
        const auto& words = Words();
        std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
        tw::TTransaction transaction(db);
        for (int i = 0; i < kItems; ++i) {
            std::string title = "Item " + std::to_string(i) + " about " + words[pick(random)] +
                                " and " + words[pick(random)];
            // The rare words: "Quorvex" in 1% of the items, "zenthar" in 2%, both in 0.5%.
            std::string rare;
            if (i % 100 == 7 || i % 200 == 9)
                rare += "Quorvex ";
            if (i % 50 == 3 || i % 200 == 9)
                rare += "zenthar ";
            std::string description;
            while (description.size() < kDescriptionBytes) {
                if (!rare.empty() && description.size() > 200) {
                    description += rare;
                    rare.clear();
                }
                description += words[pick(random)] + ' ';
            }
            description.resize(kDescriptionBytes);
            db.SQLExec("insert into News(Channel_id,ifread,title,link,category,author,"
                       "description,pubtime,downtime) values(1,?,?,?,?,?,?,?,?)",
                       {tw::SQLChar(i % 3 ? 'Y' : 'N'), tw::QuoteSQL(title, false),
                        "https://example.org/news/" + std::to_string(i), "Category", "Author Name",
                        description, tw::SQLTime(46000.0 + i / 1000.0), tw::SQLTime(46100.25)});
        }
        transaction.Commit();
        // The text index is made in small batches as the program makes it; the whole making
        // and its longest batch (the longest the store's write lock is held) are timed here.
        // TW_BENCH_TEXT_INDEX=0 leaves it out: every search and run then reads every row.
        const char* wanted = std::getenv("TW_BENCH_TEXT_INDEX");
        if (!wanted || std::string(wanted) != "0") {
            using Clock = std::chrono::steady_clock;
            const auto start = Clock::now();
            auto last = start;
            double longest = 0;
            int batches = 0;
            const bool made = tw::BuildNewsTextIndex(db, [&](const tw::TTextIndexProgress&) {
                const auto now = Clock::now();
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                ++batches;
                return true;
            });
            std::fprintf(stderr, "text index %s in %.0f ms, %d batches, longest %.1f ms\n",
                         made ? "made" : "NOT made",
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                         batches, longest);
        } else {
            std::fprintf(stderr, "no text index: searches and runs read every row\n");
        }
        settings.HomeFolder = folder;
        settings.UseCountsCache = false;
        tw::LoadChannelTree(tree, *dm, settings, {.withCounts = true});
        const tw::TWatchOptions both{.inTitle = true, .inDescription = true};
        anyWatch = tw::AddKeywordWatch(*dm, settings, tree, "Any", {"quorvex", "zenthar"}, both)
                       ->Data()
                       ->ID;
        tw::TWatchOptions all = both;
        all.matchAll = true;
        allWatch = tw::AddKeywordWatch(*dm, settings, tree, "All", {"quorvex", "zenthar"}, all)
                       ->Data()
                       ->ID;
    }
    ~Store() {
        tree.Clear();
        dm.reset();
        std::filesystem::remove_all(folder);
    }
};

Store& SharedStore() {
    static Store store;
    return store;
}

// A run over every stored item, starting from no matches each time (so every run writes its
// matches, as a first run does).
void RunWatch(benchmark::State& state, std::int64_t key) {
    tw::TliteDB& db = SharedStore().dm->DB();
    int matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.SQLExec("update News set watches='' where watches<>''");
        state.ResumeTiming();
        const tw::TWatchRunResult result = tw::RunKeywordWatch(db, key, 0);
        matched = result.matched;
        benchmark::DoNotOptimize(result.total);
    }
    state.counters["matched"] = matched;
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_WatchRunMatchAny(benchmark::State& state) {
    RunWatch(state, SharedStore().anyWatch);
}
BENCHMARK(BM_WatchRunMatchAny)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WatchRunMatchAll(benchmark::State& state) {
    RunWatch(state, SharedStore().allWatch);
}
BENCHMARK(BM_WatchRunMatchAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search's statement alone (title, description and author, Like, all items), with the
// text index (as the program searches) and, for comparison, LIKE alone.
void BM_LocalSearchQuery(benchmark::State& state) {
    tw::TliteDB& db = SharedStore().dm->DB();
    const tw::TNewsCondition condition = state.range(0)
                                             ? tw::IndexedSearchCondition(db, "quorvex", {})
                                             : tw::BuildSearchCondition("quorvex", {});
    std::size_t found = 0;
    for (auto _ : state) {
        found = tw::SearchNews(db, condition).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_LocalSearchQuery)
    ->ArgName("indexed")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct List {
    tw::TNewsListModel model;
    tw::TDirectStatementSink queue{SharedStore().dm->DB()};
    tw::TNewsList list{*SharedStore().dm, SharedStore().tree, model, queue};
    List() {
        model.SetSortColumn(tw::kDateColumn);
        model.SetSortDescending(true);
    }
};

// What the search panel does on the window's thread: the results into the news list.
void BM_LocalSearchIntoList(benchmark::State& state) {
    List list;
    const tw::TNewsCondition condition =
        tw::IndexedSearchCondition(SharedStore().dm->DB(), "zenthar", {});
    for (auto _ : state) {
        list.list.LoadNewsList(nullptr, condition,
                               {.query = true, .includeHidden = true, .render = false});
        benchmark::DoNotOptimize(list.model.Count());
    }
    state.counters["found"] = list.model.Count();
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_LocalSearchIntoList)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the window's thread does when a run of the selected watch ends: its list reloaded.
void BM_WatchListReload(benchmark::State& state) {
    Store& store = SharedStore();
    tw::RunKeywordWatch(store.dm->DB(), store.anyWatch, 0);
    tw::TTreeNode* node = tw::FindNodeByID(store.tree, store.anyWatch, false);
    List list;
    for (auto _ : state) {
        list.list.ShowNodeNews(node, true, false);
        benchmark::DoNotOptimize(list.model.Count());
    }
    state.counters["items"] = list.model.Count();
}
BENCHMARK(BM_WatchListReload)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the text index's triggers cost the update engine: 10,000 new items with 600-byte
// descriptions stored as the SQL worker stores them (batches of 50, one transaction each) into
// a fresh store, without the index and with it (made while the store is empty).
void BM_StoreNewItems(benchmark::State& state) {
    constexpr int kNew = 10000;
    constexpr int kBatch = 50;
    const auto& words = Words();
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-bench-insert-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        {
            tw::TDataModule dm(pattern + "/");
            tw::TliteDB& db = dm.DB();
            if (state.range(0) && !tw::BuildNewsTextIndex(db))
                std::abort();
            std::vector<std::string> descriptions;
            for (int i = 0; i < kNew; ++i) {
                std::string description;
                while (description.size() < kDescriptionBytes)
                    description += words[pick(random)] + ' ';
                description.resize(kDescriptionBytes);
                descriptions.push_back(std::move(description));
            }
            std::int64_t nextId = 0;
            state.ResumeTiming();
            for (int done = 0; done < kNew;) {
                tw::TTransaction transaction(db);
                for (int i = 0; i < kBatch && done < kNew; ++i, ++done) {
                    const std::int64_t id = ++nextId;
                    db.SQLExec("insert into News (New_id, Channel_id, title, link, category, "
                               "author, description, pubtime, downtime, enclosure, watches) "
                               "values (?, 2, ?, ?, 'Category', 'Author Name', ?, ?, ?, '', '')",
                               {id, "Item number " + std::to_string(id) + " of a typical feed",
                                "https://example.org/news/" + std::to_string(id),
                                descriptions[done], tw::SQLTime(46000.0 + id / 1000.0),
                                tw::SQLTime(46100.25)});
                }
                transaction.Commit();
            }
            state.PauseTiming();
        }
        std::filesystem::remove_all(pattern);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNew);
}
BENCHMARK(BM_StoreNewItems)
    ->ArgName("indexed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
