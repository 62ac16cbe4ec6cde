// The dialects a downloaded document can be. ClassifyFeedText (feed_parser.h) is the one
// place that decides a document's dialect; the word for a dialect is only for printing.
#pragma once

#include <string_view>

namespace tw {

enum class TFeedDialect {
    Outline, // an OPML outline taken as a list of feeds, not as a feed
    Rss,     // RSS 0.9x and 2.0, and anything not recognised as another dialect
    Atom,
    Rdf,    // RSS 1.0
    Json,   // JSON Feed 1.0 and 1.1, or a JSON text that turns out not to be a feed
    Google, // a web search engine's result page, chosen by its address
    Baidu,
};

// "rss", "atom", "rdf", "json", "google", "baidu", and "" for an outline.
constexpr std::string_view FeedDialectName(TFeedDialect dialect) {
    switch (dialect) {
    case TFeedDialect::Rss:
        return "rss";
    case TFeedDialect::Atom:
        return "atom";
    case TFeedDialect::Rdf:
        return "rdf";
    case TFeedDialect::Json:
        return "json";
    case TFeedDialect::Google:
        return "google";
    case TFeedDialect::Baidu:
        return "baidu";
    case TFeedDialect::Outline:
        break;
    }
    return "";
}

} // namespace tw
