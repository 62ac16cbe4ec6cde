// The keyword rules of a news watch, tested in memory: exclusion keywords ("-word") first,
// then the positive keywords, all of them (match all) or any one (match any), with or without
// letter case and as whole words or anywhere. Title and description are tested each on its
// own, so a keyword never matches across the end of the title and the start of the
// description. Case folding and word boundaries follow Unicode (ICU), so "Äpfel" finds
// "äpfel", a Chinese keyword is found inside Chinese text, and "net" is a whole word in
// "the net." or next to an ideograph but not in "network" or "5net".
//
// Not for reading or writing watches (watches.h) nor for narrowing candidates in SQL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The five options of a keyword watch, as the watches table keeps them.
struct TWatchOptions {
    bool inTitle = false;       // kltitle
    bool inDescription = false; // kldescription
    bool caseSensitive = false; // ocase
    bool wholeWords = false;    // owholeword
    bool matchAll = false;      // omatchall
    bool operator==(const TWatchOptions&) const = default;
};

// The stored keyword text: every keyword followed by a carriage return and line feed.
std::string JoinKeywords(const std::vector<std::string>& keywords);
// The keywords of a stored keyword text, in order; empty lines are skipped.
std::vector<std::string> SplitKeywords(std::string_view text);

// True when `keyword` begins with "-": the rest of it must not occur.
bool IsExclusionKeyword(std::string_view keyword);

// Whether `keyword` occurs in `text`. Without case, both are compared after Unicode case
// folding; with whole words, the occurrence must begin and end at Unicode word boundaries.
// An empty keyword is never found.
bool ContainsKeyword(std::string_view text, std::string_view keyword, bool caseSensitive,
                     bool wholeWords);

// One watch's keyword test, prepared once and run for many items. Not shared between
// threads (it keeps a word-boundary iterator).
class TWatchMatcher {
public:
    TWatchMatcher(const std::vector<std::string>& keywords, const TWatchOptions& options);
    ~TWatchMatcher();
    TWatchMatcher(const TWatchMatcher&) = delete;
    TWatchMatcher& operator=(const TWatchMatcher&) = delete;

    // The item matches: no exclusion keyword occurs in a searched place, and the positive
    // keywords occur (all, or at least one) in a searched place. A watch without positive
    // keywords, or searching neither place, matches nothing.
    bool Matches(std::string_view title, std::string_view description) const;

    // The positive keywords, without the exclusions.
    const std::vector<std::string>& Positives() const { return positives_; }

private:
    bool Occurs(std::string_view keyword, std::string_view title,
                std::string_view description) const;

    std::vector<std::string> positives_;
    std::vector<std::string> exclusions_; // without their minus sign
    TWatchOptions options_;
};

} // namespace tw
