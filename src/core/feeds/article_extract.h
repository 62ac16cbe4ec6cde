// Running tidewire-extract, the program that finds the article of a web page, from code that
// has no Qt: found beside the running program, then on the PATH; started without a shell,
// its JSON answer read from its standard output. A stop check ends a run by killing the
// program. ExtractArticles runs several pages, at most two at a time.
#pragma once

#include "store/full_text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

inline constexpr const char* kExtractProgramName = "tidewire-extract";
// The longest one page may take, download included, unless told otherwise.
inline constexpr int kExtractTimeLimitSeconds = 20;
// Pages extracted at the same time.
inline constexpr int kExtractParallel = 2;

// tidewire-extract beside the running program, else the one on the PATH; empty when neither.
std::string FindExtractProgram();

enum class TExtractResult {
    Article,   // an article was found
    NoArticle, // the page holds none (a list, a teaser, a login wall)
    TimedOut,  // the time limit ran out
    Failed,    // the page could not be downloaded, read or loaded, or the program failed
    Stopped,   // the stop check ended the run
    NoProgram, // tidewire-extract was not found or could not be started
};

struct TExtractOutcome {
    TExtractResult result = TExtractResult::Failed;
    std::string message; // why there is no article, in the program's words
    TFullText article;
    std::string json; // the program's answer as printed (an article only)
};

struct TExtractOptions {
    std::string program;  // FindExtractProgram() when empty
    std::string home;     // the home folder whose settings (proxy, size cap) apply; empty: none
    std::string base;     // the page's address, for a saved file
    int timeLimitSeconds = kExtractTimeLimitSeconds;
    const std::atomic<bool>* stop = nullptr; // set to end every run
};

// The article of one page (an http(s) address or a saved file).
TExtractOutcome ExtractArticle(const std::string& source, const TExtractOptions& options);

// Every item's article, at most kExtractParallel at a time; `done` is called on a worker
// thread as each ends (calls do not overlap). Returns when all ended or the stop was set.
void ExtractArticles(const std::vector<TFullTextCandidate>& items, const TExtractOptions& options,
                     const std::function<void(const TFullTextCandidate&, const TExtractOutcome&)>&
                         done);

} // namespace tw
