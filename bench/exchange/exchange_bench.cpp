// Subscription exchange: reading, importing and writing an OPML list of 2,000 channels in
// 40 folders (importing into a new, empty store each time), and reading and importing long
// flat lists (10,000, 30,000 and 100,000 outlines in one folder).
#include "browse/channel_tree_store.h"
#include "exchange/opml.h"
#include "exchange/opml_import.h"
#include "store/data_module.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// 40 folders of 50 channels each, 2,000 channels in all.
constexpr int kGroups = 40;
constexpr int kChannelsPerGroup = 50;

// Channels are numbered g*50+c, from 0 to 1999, so every feed URL is distinct. Each title and
// xmlUrl has an &amp;, so every outline's attributes need an entity decoded.
std::string LargeOpml() {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"2.0\">"
                       "<head><title>Large</title></head><body>\n";
    for (int g = 0; g < kGroups; ++g) {
        text += "<outline text=\"Folder " + std::to_string(g) + "\">\n";
        for (int c = 0; c < kChannelsPerGroup; ++c) {
            const std::string n = std::to_string(g * kChannelsPerGroup + c);
            text += "  <outline text=\"Channel " + n + " &amp; news\" type=\"rss\" xmlUrl=\"" +
                    "https://site" + n + ".example.com/feed.xml?a=1&amp;b=2\" htmlUrl=\"" +
                    "https://site" + n + ".example.com/\"/>\n";
        }
        text += "</outline>\n";
    }
    return text + "</body></opml>\n";
}

// Throws if no folder can be made. The returned path ends in a slash, as the data module and
// HomeFolder expect.
std::string NewHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return pattern + "/";
}

// Parsing only; no store is involved.
void BM_ReadOpml2000(benchmark::State& state) {
    const std::string text = LargeOpml();
    for (auto _ : state) {
        tw::TChannelTree tree;
        tw::ReadOpml(tree, text, true);
        benchmark::DoNotOptimize(tree.NodeCount());
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kChannelsPerGroup);
}
BENCHMARK(BM_ReadOpml2000)->Unit(benchmark::kMillisecond);

// Times importing `source` into a new, empty store on each iteration (the store's set-up and
// removal are not timed).
void TimeImports(benchmark::State& state, const tw::TChannelTree& source, int expected) {
    // Each pass makes a new folder and store, so every timed import finds no existing channels.
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = NewHome();
        {
            auto dm = std::make_unique<tw::TDataModule>(home);
            tw::TTreeSettings settings;
            settings.HomeFolder = home;
            settings.UseCountsCache = false;
            tw::TChannelTree tree;
            // The import target is the tree loaded from the empty store, not the source tree.
            tw::LoadChannelTree(tree, *dm, settings, {});
            state.ResumeTiming();
            const tw::TImportSummary summary =
                tw::ImportOutlines(*dm, settings, tree, nullptr, source, nullptr);
            state.PauseTiming();
            // Checked while timing is paused; a shortfall marks the run failed instead of
            // reporting a wrong rate.
            if (summary.ChannelsAdded != expected)
                state.SkipWithError("not every channel was imported");
        }
        // The block above has ended, so the data module is already destroyed when its folder is
        // removed.
        std::filesystem::remove_all(home);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_Import2000(benchmark::State& state) {
    const std::string text = LargeOpml();
    tw::TChannelTree source;
    tw::ReadOpml(source, text, true);
    TimeImports(state, source, kGroups * kChannelsPerGroup);
}
BENCHMARK(BM_Import2000)->Unit(benchmark::kMillisecond);

// Importing the same list again: every channel is found and skipped.
void BM_ImportAgain2000(benchmark::State& state) {
    const std::string text = LargeOpml();
    tw::TChannelTree source;
    tw::ReadOpml(source, text, true);
    const std::string home = NewHome();
    {
        tw::TDataModule dm(home);
        tw::TTreeSettings settings;
        settings.HomeFolder = home;
        settings.UseCountsCache = false;
        tw::TChannelTree tree;
        tw::LoadChannelTree(tree, dm, settings, {});
        // This first, untimed import fills the store, so every timed import afterwards finds all
        // 2,000 channels already present.
        tw::ImportOutlines(dm, settings, tree, nullptr, source, nullptr);
        for (auto _ : state) {
            const tw::TImportSummary summary =
                tw::ImportOutlines(dm, settings, tree, nullptr, source, nullptr);
            benchmark::DoNotOptimize(summary.ChannelsSkipped);
        }
    }
    // Runs after the block, once dm is destroyed.
    std::filesystem::remove_all(home);
    state.SetItemsProcessed(state.iterations() * kGroups * kChannelsPerGroup);
}
BENCHMARK(BM_ImportAgain2000)->Unit(benchmark::kMillisecond);

// `count` channels in one folder, the way a long exported list arrives.
std::string FlatOpml(int count) {
    // A single "All" folder holding every outline. Outlines carry only a title and a feed URL,
    // numbered from 0 so each is distinct.
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.1\">"
                       "<head><title>Flat</title></head><body>\n<outline text=\"All\">\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<outline text=\"Channel " + n + "\" type=\"rss\" xmlUrl=\"https://site" + n +
                ".example.com/feed.xml\"/>\n";
    }
    return text + "</outline>\n</body></opml>\n";
}

void BM_ReadFlatOpml(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = FlatOpml(count);
    for (auto _ : state) {
        tw::TChannelTree tree;
        tw::ReadOpml(tree, text, true);
        benchmark::DoNotOptimize(tree.NodeCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadFlatOpml)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The import proper (rows and tree nodes) of a flat list into an empty store.
void BM_ImportFlat(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    tw::TChannelTree source;
    // Building the text and parsing it happen before TimeImports, so neither is in the timings.
    tw::ReadOpml(source, FlatOpml(count), true);
    TimeImports(state, source, count);
}
BENCHMARK(BM_ImportFlat)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteOpml2000(benchmark::State& state) {
    tw::TChannelTree tree;
    // The tree comes from parsing the same 2,000-channel list, and only writing it back as text is
    // timed.
    tw::ReadOpml(tree, LargeOpml(), true);
    for (auto _ : state) {
        const std::string text = tw::OpmlDocumentText(tree, nullptr, "Large");
        benchmark::DoNotOptimize(text.size());
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kChannelsPerGroup);
}
BENCHMARK(BM_WriteOpml2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
