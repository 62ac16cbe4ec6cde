// Feed discovery on pages that announce very many feeds: the page's link elements checked
// and made unique (60,000 and 200,000 links, every address distinct, then every address
// twice), and the same pages read from their markup.
#include "reader/feed_discovery.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// `count` feed links; with `repeats` 2 every address comes twice (the second half repeats
// the first).
std::vector<tw::TPageLink> FeedLinks(int count, int repeats) {
    std::vector<tw::TPageLink> links;
    links.reserve(static_cast<std::size_t>(count));
    const int distinct = count / repeats;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i % distinct);
        links.push_back({"alternate", "application/rss+xml", "/feeds/" + n + ".xml", "Feed " + n});
    }
    return links;
}

void BM_CollectDiscoveredFeeds(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int repeats = static_cast<int>(state.range(1));
    const std::vector<tw::TPageLink> links = FeedLinks(count, repeats);
    for (auto _ : state) {
        const auto feeds = tw::CollectDiscoveredFeeds(links, "http://site.example/");
        if (feeds.size() != static_cast<std::size_t>(count / repeats))
            state.SkipWithError("wrong number of feeds");
        benchmark::DoNotOptimize(feeds.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CollectDiscoveredFeeds)
    ->Args({60000, 1})
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_DiscoverFeedsInHtml(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string page = "<!DOCTYPE html><html><head><title>Many feeds</title>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        page += "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Feed " + n +
                "\" href=\"/feeds/" + n + ".xml\">\n";
    }
    page += "</head><body><p>text</p></body></html>\n";
    for (auto _ : state) {
        const auto feeds = tw::DiscoverFeedsInHtml(page, "http://site.example/");
        if (feeds.size() != static_cast<std::size_t>(count))
            state.SkipWithError("wrong number of feeds");
        benchmark::DoNotOptimize(feeds.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DiscoverFeedsInHtml)->Arg(60000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
