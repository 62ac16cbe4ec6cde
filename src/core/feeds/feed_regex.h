// Compiled regular expressions for the feed and date parsers, on PCRE2.
//
// Every pattern is compiled once, JIT-compiled when the platform allows it, and kept for the
// life of the program; compiled patterns are read-only and shared by every thread. Matching
// runs with bounded match, depth and heap limits, so that no feed text can make a search run
// away: a search that hits a limit simply finds nothing more.
//
// Options are those the parsers rely on: case-sensitive, "." also matches line breaks, "^"
// and "$" refer to the whole text. Subjects are bytes (UTF-8 text is matched byte by byte,
// which is what the patterns' byte classes such as [\x01-\x3d] expect).
//
// Most of the parsers' patterns are literal tags joined by lazy wildcards, such as
// "<title>(.*?)</title>": such a pattern is searched with plain string searches, which find
// exactly the match the regular expression engine would (see TLiteralPlan in the source).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// One match: the span of every group; a group that took no part has `npos` as its start.
class RegexMatch {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // The number of the highest group that took part (0 when only the whole match did).
    int HighestGroup() const { return highestGroup_; }
    bool Participated(int group) const;
    size_t Start(int group) const;
    size_t End(int group) const;
    std::string_view Group(std::string_view subject, int group) const;

private:
    friend class FeedRegex;
    std::vector<size_t> spans_; // start, end pairs
    int highestGroup_ = -1;
};

class FeedRegex {
public:
    // The compiled form of `pattern`, compiled on first use and cached. Throws tw::Error
    // when the pattern does not compile.
    static const FeedRegex& Get(std::string_view pattern);

    // Searches `subject` from byte `offset`. False when there is no further match or the
    // search hit a limit.
    bool Search(std::string_view subject, size_t offset, RegexMatch& match) const;

    // How a search runs: with string searches when the pattern allows it, or always with the
    // regular expression engine (for comparing the two).
    enum class Engine { Fastest, RegexOnly };

    // Compiles without the cache (for comparing cached and uncached results).
    explicit FeedRegex(std::string_view pattern, Engine engine = Engine::Fastest);
    ~FeedRegex();
    FeedRegex(const FeedRegex&) = delete;
    FeedRegex& operator=(const FeedRegex&) = delete;

    const std::string& Pattern() const { return pattern_; }
    // Whether searches run as string searches.
    bool SearchesLiterally() const { return literal_ != nullptr; }

    struct TLiteralPlan;

private:
    bool SearchLiterally(std::string_view subject, size_t offset, RegexMatch& match) const;

    std::string pattern_;
    std::unique_ptr<const TLiteralPlan> literal_;
    void* code_ = nullptr; // pcre2_code_8
    bool jit_ = false;
    int captureCount_ = 0;
};

// Calls `onMatch` for each successive match of `pattern` in `subject` until it returns false
// or the matches are exhausted. An empty match moves on by one byte.
template <typename F>
void ForEachMatch(const FeedRegex& regex, std::string_view subject, F&& onMatch) {
    RegexMatch match;
    size_t offset = 0;
    while (offset <= subject.size() && regex.Search(subject, offset, match)) {
        if (!onMatch(match))
            return;
        const size_t end = match.End(0);
        offset = end > match.Start(0) ? end : end + 1;
    }
}

} // namespace tw
