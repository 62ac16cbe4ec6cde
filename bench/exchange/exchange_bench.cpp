// Subscription exchange: reading, importing and writing an OPML list of 2,000 channels in
// 40 folders (importing into a new, empty store each time).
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

constexpr int kGroups = 40;
constexpr int kChannelsPerGroup = 50;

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

std::string NewHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return pattern + "/";
}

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

void BM_Import2000(benchmark::State& state) {
    const std::string text = LargeOpml();
    tw::TChannelTree source;
    tw::ReadOpml(source, text, true);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = NewHome();
        {
            auto dm = std::make_unique<tw::TDataModule>(home);
            tw::TTreeSettings settings;
            settings.HomeFolder = home;
            settings.UseCountsCache = false;
            tw::TChannelTree tree;
            tw::LoadChannelTree(tree, *dm, settings, {});
            state.ResumeTiming();
            const tw::TImportSummary summary =
                tw::ImportOutlines(*dm, settings, tree, nullptr, source, nullptr);
            state.PauseTiming();
            if (summary.ChannelsAdded != kGroups * kChannelsPerGroup)
                state.SkipWithError("not every channel was imported");
        }
        std::filesystem::remove_all(home);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kChannelsPerGroup);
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
        tw::ImportOutlines(dm, settings, tree, nullptr, source, nullptr);
        for (auto _ : state) {
            const tw::TImportSummary summary =
                tw::ImportOutlines(dm, settings, tree, nullptr, source, nullptr);
            benchmark::DoNotOptimize(summary.ChannelsSkipped);
        }
    }
    std::filesystem::remove_all(home);
    state.SetItemsProcessed(state.iterations() * kGroups * kChannelsPerGroup);
}
BENCHMARK(BM_ImportAgain2000)->Unit(benchmark::kMillisecond);

void BM_WriteOpml2000(benchmark::State& state) {
    tw::TChannelTree tree;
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
