// The entity decoder runs on the title, author and description of every item the update
// workers parse; these measure it on typical feed text and on text dense with references.
#include "app/text_helpers.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string Repeat(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// A description as feeds send it: mostly plain text with an occasional reference.
const std::string kTypical =
    Repeat("The committee met on Tuesday to discuss the new rail line between the two cities. "
           "Officials said the work &mdash; delayed twice &ndash; would start in spring. "
           "&ldquo;We are confident,&rdquo; the minister said. AT&T and R&D teams took part.\n",
           20);

// Text where nearly every word is a reference of some kind.
const std::string kDense =
    Repeat("&lt;p&gt;&eacute;t&eacute; &amp; caf&eacute; &#20013;&#x6587; &copy 2024 &nbsp;"
           "&hellip;&bogus; &NotNestedGreaterGreater; &#65;&#x42;&#0;\n",
           40);

void BM_DecodeTypicalDescription(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tw::DecodeHTMLEntities(kTypical));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTypical.size()));
}
BENCHMARK(BM_DecodeTypicalDescription);

void BM_DecodeDenseReferences(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tw::DecodeHTMLEntities(kDense));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDense.size()));
}
BENCHMARK(BM_DecodeDenseReferences);

void BM_DecodeShortTitle(benchmark::State& state) {
    const std::string title = "Rail line &amp; station plans &ndash; what changes";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tw::DecodeHTMLEntities(title));
    }
}
BENCHMARK(BM_DecodeShortTitle);

} // namespace

BENCHMARK_MAIN();
