// Feed parsing throughput and date parsing rate.
//
// Input: the feeds in $TW_BENCH_FEEDS (a folder of *.rss, *.atom, *.rdf files, as
// bench/feeds.sh generates them), else the small fixtures of the tests.
#include "feeds/feed_date.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FeedFile {
    std::string bytes;
};

const std::vector<FeedFile>& Feeds() {
    static const std::vector<FeedFile> feeds = [] {
        std::vector<FeedFile> loaded;
        const char* folder = std::getenv("TW_BENCH_FEEDS");
        std::string dir = folder ? folder : std::string(TW_TEST_DATA_DIR) + "/feeds";
        dir = tw::EnsureTrailingSlash(dir);
        for (const char* suffix : {".rss", ".atom", ".rdf", ".xml"}) {
            std::vector<std::string> names = tw::ListFiles(dir, suffix);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names)
                if (auto bytes = tw::ReadWholeFile(dir + name))
                    loaded.push_back({std::move(*bytes)});
        }
        return loaded;
    }();
    return feeds;
}

// What an update does with one downloaded feed, short of the store: decode, classify, read
// the channel and every item, and parse every date.
void BM_ParseFeedMix(benchmark::State& state) {
    const auto& feeds = Feeds();
    size_t bytes = 0, items = 0;
    for (const FeedFile& feed : feeds)
        bytes += feed.bytes.size();
    for (auto _ : state) {
        for (const FeedFile& feed : feeds) {
            const tw::DecodedFeedText decoded = tw::DecodeFeedText(feed.bytes);
            const tw::TFeedDialect kind = tw::ClassifyFeedText({}, decoded.text, false);
            const tw::TRegExprRec* record = tw::FindPatterns(kind);
            if (!record)
                continue;
            benchmark::DoNotOptimize(tw::ParseChannelFields(*record, decoded.text));
            for (const tw::TItemFields& item :
                 tw::ParseFeedItems(*record, decoded.text, "http://bench.example/feed")) {
                benchmark::DoNotOptimize(tw::FeedDateOrNow(item.dateText));
                ++items;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["feeds"] = static_cast<double>(feeds.size());
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseFeedMix)->Unit(benchmark::kMillisecond);

// Decoding alone, to tell its share of the mix.
void BM_DecodeFeedText(benchmark::State& state) {
    const auto& feeds = Feeds();
    size_t bytes = 0;
    for (const FeedFile& feed : feeds)
        bytes += feed.bytes.size();
    for (auto _ : state)
        for (const FeedFile& feed : feeds)
            benchmark::DoNotOptimize(tw::DecodeFeedText(feed.bytes));
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_DecodeFeedText)->Unit(benchmark::kMillisecond);

// The date forms feeds use, in a realistic mix (mostly RFC 822 and ISO 8601).
void BM_ParseFeedDate(benchmark::State& state) {
    static const std::vector<std::string> dates = {
        "Tue, 10 Jun 2003 04:00:00 GMT",
        "Tue, 10 Jun 2003 04:00:00 +0800",
        "Wed, 11 Jun 2003 17:45:12 -0500",
        "Thu, 12 Jun 2003 08:00:00 EDT",
        "Fri, 13 Jun 03 04:00:00 GMT",
        "13 Jun 2003 04:00:00 +0000",
        "Sat, 14 Jun 2003 04:00 GMT",
        "2003-06-10T04:00:00Z",
        "2003-06-10T04:00:00.123Z",
        "2003-06-10T04:00:00+08:00",
        "2003-06-10T04:00-05:00",
        "2003-06-10 04:00:00",
        "2003-06-10",
        "Tue Jun 10 04:00:00 PST 2003",
        "not a date",
        "",
    };
    size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tw::FeedDateOrNow(dates[index]));
        index = index + 1 == dates.size() ? 0 : index + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseFeedDate);

} // namespace

BENCHMARK_MAIN();
